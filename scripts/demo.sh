#!/usr/bin/env bash
# Sets up the machine, builds the plug-in and the renderer, and renders demo drones to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh

render=build/quorvane-render
mkdir -p out

# An eight-voice drone with pairs 12 and 34 in an FM loop, voices held through MIDI notes; and a
# picture of the panel as it looks at the end.
"$render" -o out/demo-drone.wav --seconds 12 \
  --note 1 --note 2@0.5 --note 3@1 --note 5@2 --note 8@3+6 \
  --set modsrc12=2 --set modsrc34=2 --set mod12=0.45 --set mod34=0.3 --set dlyfb=0.6 --set dlymix=0.5 \
  --snapshot out/panel.png

# Each factory program, with voices entering one after another through MIDI notes.
for program in 0 1 2 3 4; do
  "$render" -o "out/program-$program.wav" --seconds 10 --program "$program" \
    --note 1 --note 3@0.5 --note 4@1 --note 6@1.5 --note 8@2+5
done

artefacts=build/Quorvane_artefacts/Release
echo
echo "Demo renders and a picture of the panel (panel.png) are in $(pwd)/out"
echo "Plug-in bundles:"
echo "  VST3:       $(pwd)/$artefacts/VST3/Quorvane.vst3"
echo "  LV2:        $(pwd)/$artefacts/LV2/Quorvane.lv2"
echo "  Standalone: $(pwd)/$artefacts/Standalone/Quorvane"
