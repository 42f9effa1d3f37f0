/*
 * Compares the hash functions with fixed expected values and throws at the first mismatch.
 */
#include "cli/self_test.h"

#include "core/canonical.h"
#include "core/error.h"
#include "core/sample_hash.h"

namespace vr {

void selfTest() {
    if (sampleHash({0, 0, 0, 0, 0, 0, 0, 0}) != 0x6c80c67bu) throw Error("CONTRACT_CONFLICT", "Sampler vector 0");
    // Differs from vector 0 in the first input only, so that input must affect the result.
    if (sampleHash({1, 0, 0, 0, 0, 0, 0, 0}) != 0x9d21ea76u) throw Error("CONTRACT_CONFLICT", "Sampler vector 1");
    // Filled with "b" before "a": the digest must not depend on insertion order.
    nlohmann::json pairs = nlohmann::json::object();
    pairs["b"] = 2;
    pairs["a"] = 1;
    if (hash(pairs) != "43258cff783fe7036d8a43033f830adfc60ec037382473548ac742b888292777")
        throw Error("CONTRACT_CONFLICT", "JCS vector");
    if (sha("") != "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")
        throw Error("CONTRACT_CONFLICT", "SHA vector");
}

}  // namespace vr
