// grim-synth <soundtrack.wav> <hihat.bin>: renders the soundtrack and its hi-hat level table.
#include <cstdio>
#include <vector>

#include "synth.h"

// Renders everything in memory before opening either path, so a failed render leaves existing
// files alone; the exit code is 2 for wrong usage and 1 for a failed render or write.
static int write_file(const char* path, const std::vector<unsigned char>& bytes)
{
    FILE* f = fopen(path, "wb");
    if (!f) {
        fprintf(stderr, "grim-synth: cannot write %s\n", path);
        return 1;
    }
    size_t written = fwrite(bytes.data(), 1, bytes.size(), f);
    int closed = fclose(f);
    // fclose flushes what stdio still buffers, so a full disk may show up only there.
    if (written != bytes.size() || closed != 0) {
        fprintf(stderr, "grim-synth: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: grim-synth <soundtrack.wav> <hihat.bin>\n");
        return 2;
    }
    std::vector<unsigned char> wav, hat;
    if (synth::render_soundtrack(wav, hat) != 0) {
        fprintf(stderr, "grim-synth: the render came out the wrong size\n");
        return 1;
    }
    if (write_file(argv[1], wav) != 0 || write_file(argv[2], hat) != 0) return 1;
    return 0;
}
