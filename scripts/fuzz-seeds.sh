#!/usr/bin/env bash
# Writes the seed inputs of the fuzz targets into OUT_DIR (emptied first): xml/ for the XML store
# targets, midi/ for the MIDI targets, render/ for the render block. The preset targets take the
# files of tests/fuzz/presets/seeds. Used by scripts/fuzz.sh and by the plain build's seed runs.
# Usage: scripts/fuzz-seeds.sh OUT_DIR
set -euo pipefail
case "${1:-}" in
  -h | --help) echo "usage: scripts/fuzz-seeds.sh OUT_DIR"; exit 0 ;;
esac
if [ "$#" -ne 1 ] || [ -z "$1" ] || [ "${1:0:1}" = "-" ]; then
  echo "fuzz-seeds.sh: expected one output folder, got '$*'" >&2
  echo "usage: scripts/fuzz-seeds.sh OUT_DIR" >&2
  exit 2
fi
out="$1"
rm -rf "$out"

seeds="$out/xml"
mkdir -p "$seeds"

# A document as the store writes it: information, base parameters and one branch of each kind.
cat > "$seeds/document.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE Harvane-data>
<Harvane-data version-major="1" version-minor="1"
Harvane-author="Velmaro">
<INFORMATION>
<par_bool name="pad_engine_used" value="no" />
</INFORMATION>
<BASE_PARAMETERS>
<par name="max_midi_parts" value="16" />
<par name="max_system_effects" value="4" />
</BASE_PARAMETERS>
<Peffect>
<par name="type" value="1" />
<par_real name="volume" value="0.5" />
<par_bool name="enabled" value="yes" />
<string name="title">Chorus &amp; &lt;more&gt;</string>
<EFFECT_PARAMETERS>
<par_no id="0">
<par name="par" value="64" />
</par_no>
<par_no id="1" />
</EFFECT_PARAMETERS>
</Peffect>
</Harvane-data>
XML
# The engine configuration.
cat > "$seeds/config.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE Harvane-data>
<Harvane-data version-major="1" version-minor="1">
<INFORMATION>
<par_bool name="pad_engine_used" value="yes" />
</INFORMATION>
<CONFIGURATION>
<par name="sample_rate" value="44100" />
<par name="oscil_size" value="1000" />
<string name="dump_file">harvane_dump.txt</string>
<BANKROOT id="0">
<string name="bank_root">./</string>
</BANKROOT>
<PRESETSROOT id="1">
<string name="presets_root">/presets</string>
</PRESETSROOT>
<par name="interpolation" value="0" />
</CONFIGURATION>
</Harvane-data>
XML
# Filter parameters with a formant branch, as the dynamic filter's manager saves them.
cat > "$seeds/filter.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Harvane-data version-major="1" version-minor="1">
<par name="category" value="1" />
<par name="q" value="300" />
<FORMANT_FILTER>
<par name="num_formants" value="127" />
<VOWEL id="5">
<FORMANT id="11">
<par name="freq" value="127" />
<par name="amp" value="0" />
</FORMANT>
</VOWEL>
<par name="sequence_size" value="9" />
<par_bool name="sequence_reversed" value="yes" />
<SEQUENCE_POS id="7">
<par name="vowel_id" value="9" />
</SEQUENCE_POS>
</FORMANT_FILTER>
<FILTER>
<par name="stages" value="5" />
</FILTER>
</Harvane-data>
XML
printf '<Harvane-data><a id="3"><par name="x"/></a></Harvane-data>' > "$seeds/small.xml"
head -c 200 "$seeds/document.xml" > "$seeds/truncated.xml"
gzip -9 -c "$seeds/config.xml" > "$seeds/config.xml.gz"
gzip -1 -c "$seeds/document.xml" > "$seeds/document.xml.gz"

# MIDI files: format 1 with tempo, notes in running status, a sysex, a packet and a text; format 0
# at 96 ticks per beat with velocity-0 offs.
midi_seeds="$out/midi"
mkdir -p "$midi_seeds"
python3 - "$midi_seeds" <<'PY'
import sys
def chunk(tag, body): return tag + len(body).to_bytes(4, "big") + body
def seed(name, *parts): open(sys.argv[1] + "/" + name, "wb").write(b"".join(parts))
seed("format1.mid", chunk(b"MThd", bytes.fromhex("0001000201e0")),
     chunk(b"MTrk", bytes.fromhex("00ff510307a12000ff2f00")),
     chunk(b"MTrk", bytes.fromhex("00903c64 004050 83603c00 00804040 00f0030102f7 00f701f8"
                                  "00ff010474657874 00b00764 00ff2f00")))
seed("format0.mid", chunk(b"MThd", bytes.fromhex("000000010060")),
     chunk(b"MTrk", bytes.fromhex("00ff5103061a8000913c64603c00003e50303e0000ff2f00")))
PY

# Render block: 256 frames, flags 0, start 0, no events, then samples; and one with a NaN and events.
render_seeds="$out/render"
mkdir -p "$render_seeds"
printf '\x00\x01\x00\x00\x00\x00\x00\x00' > "$render_seeds/plain"
head -c 2048 /dev/zero >> "$render_seeds/plain"
printf '\x00\x02\x02\x10\x00\x00\x00\x03\x01\x05\x00\x00\x00\x00\x10\x00\x00\xc0\x7f\x08\x00\x00\x01\x00\x10\x90\x3c\x40\x00\x00\xc0\x7f' > "$render_seeds/events"
