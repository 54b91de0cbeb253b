# quaviro_wine_wrapper.dll: the Winelib DLL the program loads; it finds the native support library in the folder
# ZIK_WINE_SEARCHPATH names. That folder comes through the environment and reaches only the shell, never make's
# own expansion, so whatever it holds stays a folder name.

V ?= 2
WINEGXX ?= wineg++
ZIK_WINEGCC_LANG ?= CPLUSPLUS
Q := $(if $(filter 0 1 2 3,$(V)),@,)

ifeq ($(strip $(value ZIK_WINE_SEARCHPATH)),)
$(error ZIK_WINE_SEARCHPATH is not set)
endif

LANGFLAGS := $(if $(filter C,$(ZIK_WINEGCC_LANG)),-x c -std=c99,-x c++ -std=c++17)
progress = $(if $(ZIK_PROGRESS_FILE),echo $(1) >$(ZIK_PROGRESS_FILE),true)

all: quaviro_wine_wrapper.dll

quaviro_wine_wrapper.dll.so: src/WineWrapper.cpp build/wine/quaviro_wine_wrapper.def include/WineWrapperInterface.h
	$(Q)$(call progress,10)
	$(Q)$(WINEGXX) -shared -O2 -fvisibility=hidden -Iinclude -DZIK_WINE_SEARCHPATH="\"$$ZIK_WINE_SEARCHPATH\"" \
		-o $@ $(LANGFLAGS) src/WineWrapper.cpp -x none build/wine/quaviro_wine_wrapper.def -ldl
	$(Q)$(call progress,80)

quaviro_wine_wrapper.dll: quaviro_wine_wrapper.dll.so
	$(Q)cp $< $@
	$(Q)$(call progress,90)

.PHONY: all
