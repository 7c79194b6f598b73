#!/usr/bin/env bash
# The layers point one way; this check fails the build when an include points
# the wrong way:
#   core/                  includes nothing of the engine above it
#   the engine             (core/, the subsystems, engine/) includes no widget
#                          header and nothing of ui/ or app/
#   a subsystem's header   does not include the composition root
# Usage: tools/check_layers.sh SOURCE_DIR [STAMP_FILE]
set -u
root=${1:-.}
stamp=${2:-}
cd "$root" || exit 2

subsystems=(connections protocol library transfers settings)
engine=(core "${subsystems[@]}" engine)
failed=0

# Lines of the form file:line:#include ... for the given folders.
includes() {
  local d
  for d in "$@"; do
    [ -d "$d" ] || continue
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$d" --include='*.h' --include='*.cpp' || true
  done
}

report() { # message, offending lines
  if [ -n "$2" ]; then
    echo "Layer check: $1" >&2
    echo "$2" >&2
    failed=1
  fi
}

# core/ is the ground: a quoted include must name another core/ header.
report "core/ includes a header above it" \
  "$(includes core | grep -E '#[[:space:]]*include[[:space:]]*"' | grep -vE '#[[:space:]]*include[[:space:]]*"core/')"

# No widget in the engine: QtWidgets in any spelling, the widget classes by
# their own header names, or any header of the window and the program.
widget_pattern='#[[:space:]]*include[[:space:]]*[<"](QtWidgets|QtWidgets/[^">]*|Q(Widget|MainWindow|Dialog|Application|AbstractButton|PushButton|Label|LineEdit|TextEdit|PlainTextEdit|CheckBox|ComboBox|ListWidget|TreeView|TreeWidget|TableView|TableWidget|TabWidget|Slider|MessageBox|InputDialog|FileDialog|SystemTrayIcon|Menu|MenuBar|StatusBar|ToolBar|Layout|BoxLayout|GridLayout|HBoxLayout|VBoxLayout|StackedWidget|ScrollArea|Frame|GroupBox|SpinBox|ProgressBar|Style|StyleFactory|ToolTip|Splitter|HeaderView|AbstractItemView|Action))[">]|#[[:space:]]*include[[:space:]]*"(ui|app)/'
report "an engine file includes a widget or window header" "$(includes "${engine[@]}" | grep -E "$widget_pattern")"

# The narrow header of a subsystem does not name the root that owns it.
for s in "${subsystems[@]}"; do
  [ -d "$s" ] || continue
  report "a header of $s/ includes the composition root" \
    "$(grep -rnE '#[[:space:]]*include[[:space:]]*"engine/' "$s" --include='*.h' || true)"
done

if [ "$failed" -ne 0 ]; then
  exit 1
fi
[ -n "$stamp" ] && touch "$stamp"
exit 0
