# libquaviro_native_support.so: the host side of Quaviro's Wine integration, with the host sound systems this host
# has. Each ZIK_TRY_* is 0 (leave out), 1 (when pkg-config finds it) or 2 (always; a missing library fails the
# build). The program's build script passes V (0 quiet .. 6 everything) and, when it shows a gauge,
# ZIK_PROGRESS_FILE.

V ?= 2
ZIK_TRY_PULSEAUDIO ?= 1
ZIK_TRY_PORTAUDIO ?= 1
ZIK_TRY_RTAUDIO ?= 1
ZIK_ARCH_BITS ?=
ZIK_TARGET ?=
PKG_CONFIG ?= pkg-config

CXX := $(ZIK_TARGET)c++
CCACHE := $(shell command -v ccache 2>/dev/null)
Q := $(if $(filter 0 1 2 3,$(V)),@,)

want = $(if $(filter 2,$(1)),1,$(if $(filter 1,$(1)),$(shell $(PKG_CONFIG) --exists $(2) 2>/dev/null && echo 1),))
PULSE := $(call want,$(ZIK_TRY_PULSEAUDIO),libpulse-simple)
PORTAUDIO := $(call want,$(ZIK_TRY_PORTAUDIO),portaudio-2.0)
RTAUDIO := $(call want,$(ZIK_TRY_RTAUDIO),rtaudio)
PKGS := $(strip $(if $(PULSE),libpulse-simple libpulse) $(if $(PORTAUDIO),portaudio-2.0) $(if $(RTAUDIO),rtaudio))

CXXFLAGS := -std=c++17 -O2 -fPIC -fvisibility=hidden -Iinclude $(if $(ZIK_ARCH_BITS),-m$(ZIK_ARCH_BITS)) \
	-DZIK_HAVE_PULSEAUDIO=$(if $(PULSE),1,0) -DZIK_HAVE_PORTAUDIO=$(if $(PORTAUDIO),1,0) \
	-DZIK_HAVE_RTAUDIO=$(if $(RTAUDIO),1,0)
PKG_CFLAGS := $(if $(PKGS),$(shell $(PKG_CONFIG) --cflags $(PKGS)))
PKG_LIBS := $(if $(PKGS),$(shell $(PKG_CONFIG) --libs $(PKGS)))

progress = $(if $(ZIK_PROGRESS_FILE),echo $(1) >$(ZIK_PROGRESS_FILE),true)

all: libquaviro_native_support.so

libquaviro_native_support.so: src/NativeSupport.cpp include/WineWrapperInterface.h
	$(Q)$(call progress,10)
	$(Q)$(CCACHE) $(CXX) $(CXXFLAGS) $(PKG_CFLAGS) -shared -o $@ src/NativeSupport.cpp $(PKG_LIBS) -lpthread
	$(Q)$(call progress,90)

.PHONY: all
