# Mends two faults in the dsp.ttl that JUCE 7.0.5 writes for the LV2 bundle (run after its helper):
# - "CV In" is disabled by default, so JUCE marks its audio ports connectionOptional, yet its wrapper
#   reads every input port unconditionally and crashes when a host leaves one unconnected. Hosts
#   must connect them (silence is fine).
# - Scale points of three-way choices are written as normalised values (0, 0.5, 1) on a plain
#   0 to 2 range, so hosts label "Off" as "Voices". They are rewritten as plain values.
# Usage: cmake -DTTL=path/to/dsp.ttl -P FixLv2Manifest.cmake

file(READ "${TTL}" text)

string(REPLACE "\t\tlv2:portProperty lv2:connectionOptional ;\n" "" text "${text}")

# One parameter block: its name line, then tab-indented lines up to the empty line after it.
string(REGEX MATCHALL "plug:[a-z0-9]+\n(\t[^\n]*\n)*\tlv2:maximum 2\t? ;\n(\t[^\n]*\n)*" blocks "${text}")
foreach(block IN LISTS blocks)
  string(REPLACE "rdf:value 1 ;" "rdf:value 2 ;" fixed "${block}")
  string(REPLACE "rdf:value 0.5 ;" "rdf:value 1 ;" fixed "${fixed}")
  string(REPLACE "${block}" "${fixed}" text "${text}")
endforeach()

file(WRITE "${TTL}" "${text}")
