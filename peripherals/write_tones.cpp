// Writes the two feedback tones as small WAV files (16-bit mono PCM), at build time:
//   write-tones OUTPUT_DIRECTORY
// good.wav: one short high tone. bad.wav: two low tones.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;

struct Segment {
    double hertz; // 0 for silence
    double seconds;
};

// Appends one segment's samples; silence takes its full length as zeros, which keeps the two low
// tones apart.
void appendTone(std::vector<int16_t> &samples, const Segment &s) {
    const int count = static_cast<int>(s.seconds * kRate);
    const int ramp = kRate / 200; // 5 ms in and out, so the tone does not click
    for (int i = 0; i < count; ++i) {
        double level = 0;
        if (s.hertz > 0) {
            // The smallest of the three wins: with a ramp of 110 samples, sample 55 has half the
            // level and the last one 1/110. A segment shorter than two ramps just peaks lower.
            const double envelope = std::min({1.0, i / double(ramp), (count - i) / double(ramp)});
            level = 0.45 * envelope * std::sin(2 * std::numbers::pi * s.hertz * i / kRate);
        }
        // The 0.45 above limits the peak to about 14745 of 32767.
        samples.push_back(static_cast<int16_t>(level * 32767));
    }
}

// Lowest byte first, as WAV requires, whatever the byte order of the building machine.
void put32(std::string &out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put16(std::string &out, uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

bool writeWav(const std::string &path, const std::vector<Segment> &segments) {
    std::vector<int16_t> samples;
    for (const Segment &s : segments)
        appendTone(samples, s);
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string out = "RIFF";
    // The size of all that follows this field: 4 for "WAVE", 24 for the format chunk, 8 for the
    // data chunk's header, then the samples.
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, kRate);
    // Bytes per second, 44100 here; then come bytes per sample frame and bits per sample.
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, dataBytes);
    for (int16_t s : samples)
        put16(out, static_cast<uint16_t>(s));
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write-tones OUTPUT_DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    const bool good = writeWav(dir + "/good.wav", {{1760, 0.12}});
    // Written even if the first file failed; either failure gives exit status 1.
    const bool bad = writeWav(dir + "/bad.wav", {{330, 0.14}, {0, 0.08}, {330, 0.14}});
    if (!good || !bad) {
        std::fprintf(stderr, "write-tones: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
