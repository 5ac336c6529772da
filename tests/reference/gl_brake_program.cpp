// Runs the plain brake (reference::Brake, in this folder's gl_brake.h) over
// a signal, for the end-to-end tests, so that their expected stops come
// from the same transcription as the differential test's:
//
//     zarn_reference_brake RATE SPEED ON < input > output
//
// Input and output are 32-bit floats in the machine's byte order; "trig"
// is 0 before sample ON and 1 from there on.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gl_brake.h"  // this folder's, the reference

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s RATE SPEED ON < input > output\n", argv[0]);
        return 2;
    }
    auto brake = std::make_unique<reference::Brake>(std::atoi(argv[1]));
    brake->speed = std::strtof(argv[2], nullptr);
    const long on = std::atol(argv[3]);
    std::vector<float> signal;
    float x;
    while (std::fread(&x, sizeof x, 1, stdin) == 1) signal.push_back(x);
    std::vector<float> out(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) {
        brake->trig = long(i) < on ? 0.0f : 1.0f;
        float* in = &signal[i];
        float* o = &out[i];
        brake->compute(1, &in, &o);
    }
    return std::fwrite(out.data(), sizeof(float), out.size(), stdout) == out.size() ? 0 : 1;
}
