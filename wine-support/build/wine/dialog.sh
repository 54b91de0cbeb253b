#!/usr/bin/env sh
# The build's way of talking to the user: dialog.sh tui|gui --infobox|--msgbox|--textbox|--gauge TITLE TEXT
# ("\n" in TEXT is a line break; for --textbox TEXT is a file; --gauge reads percentages from standard input).
# It uses dialog(1) on a terminal, zenity on a display in graphical mode, and plain lines otherwise, so it never
# waits for an answer nobody can give. Every --msgbox text is also kept in message.txt, which the program reads
# back as the error text of a failed build.

mode=$1
op=$2
title=$3
text=$(printf '%b' "$4")

if [ "$op" = "--msgbox" ] ; then
 if [ -s message.txt ] ; then
  printf '\n' >> message.txt
 fi
 printf '%s' "$text" >> message.txt
fi

use_dialog=0
if [ "$mode" = "tui" ] && [ -t 0 ] && [ -t 1 ] && command -v dialog >/dev/null 2>&1 ; then
 use_dialog=1
fi
use_zenity=0
if [ "$mode" = "gui" ] && [ -n "$DISPLAY$WAYLAND_DISPLAY" ] && command -v zenity >/dev/null 2>&1 ; then
 use_zenity=1
fi

case "$op" in
 --infobox)
  if [ $use_dialog = 1 ] ; then
   dialog --title "$title" --infobox "$text" 10 70
  else
   printf '%s: %s\n' "$title" "$text" >&2
  fi
  ;;
 --msgbox)
  if [ $use_zenity = 1 ] ; then
   zenity --info --title="$title" --text="$text"
  elif [ $use_dialog = 1 ] ; then
   dialog --title "$title" --msgbox "$text" 12 70
  else
   printf '%s: %s\n' "$title" "$text" >&2
  fi
  ;;
 --textbox)
  if [ ! -f "$text" ] ; then
   exit 0
  fi
  if [ $use_zenity = 1 ] ; then
   zenity --text-info --title="$title" --filename="$text"
  elif [ $use_dialog = 1 ] ; then
   dialog --title "$title" --textbox "$text" 20 76
  else
   cat "$text" >&2
  fi
  ;;
 --gauge)
  if [ $use_zenity = 1 ] ; then
   zenity --progress --auto-close --title="$title" --text="$text"
  elif [ $use_dialog = 1 ] ; then
   dialog --title "$title" --gauge "$text" 12 70 0
  else
   printf '%s: %s\n' "$title" "$text" >&2
   cat > /dev/null
  fi
  ;;
 *)
  printf 'dialog.sh: unknown operation %s\n' "$op" >&2
  exit 2
  ;;
esac
exit 0
