# The one list of Dorvik's tone clips: the resource id (type WAVE) of each
# telephone key's clip, key 0 to 13: the digits 0-9, then the hash key twice
# (a recording, then a short tone) and the star key twice (a short tone, then
# a recording). The ids skip 138 and 139. CMake embeds the clips under these
# ids and writes them into key_clips.h for the library and the clip maker.
set(DORVIK_KEY_CLIPS 131 132 133 134 135 136 137 140 141 142 143 144 145 146)
