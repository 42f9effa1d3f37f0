// A deterministic mutation run over small GLB and glTF files: every input
// must end in success or a vr::Error, quietly under the sanitizers. The seed
// is printed; VR_FUZZ_SEED repeats a run, VR_FUZZ_SECONDS changes its length
// and VR_FUZZ_REPLAY runs one saved input. A failing input is saved in the
// working directory as a regression case.
#include "documents.h"
#include "fuzz_gltf_reader.h"

#include "core/json_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

// Present only in sanitizer builds: lets a crash save its input first.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace vr::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// One starting file: JSON text, plus a BIN chunk when it is a GLB.
struct Seed {
    std::string name;
    std::string json;
    // Its presence decides how the file is rebuilt: when set, the JSON is wrapped into a GLB with
    // this BIN; when not, the JSON text is the whole file.
    std::optional<std::string> bin;
    BufferFiles files;
};

// Global because the death callback takes no arguments. runCase fills it before each run.
std::string current;  // the input under test, for the death callback

void saveCurrent() {
    const char* name = "gltf_fuzz_crash.bin";
    if (std::FILE* file = std::fopen(name, "wb")) {
        std::fwrite(current.data(), 1, current.size(), file);
        std::fclose(file);
        std::fprintf(stderr, "gltf fuzz: input saved as %s\n", (fs::current_path() / name).c_str());
    }
}

// Copies through memcpy because the offset need not be aligned. Nothing is checked here: the
// caller must know that offset + 4 bytes exist.
std::uint32_t u32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// The chunks of a well-formed GLB.
Seed glbSeed(std::string name, const std::string& bytes, BufferFiles files = {}) {
    // The 12-byte file header comes first, then the JSON chunk's length at 12, its type at 16 and
    // its text at 20.
    std::uint32_t jsonLength = u32At(bytes, 12);
    Seed seed{std::move(name), bytes.substr(20, jsonLength), std::nullopt, std::move(files)};
    // The BIN chunk repeats that layout after the JSON: with 100 bytes of JSON its length is at
    // 120 and its data at 128. A file too short for that has no BIN chunk.
    if (bytes.size() >= 28 + jsonLength) seed.bin = bytes.substr(28 + jsonLength, u32At(bytes, 20 + jsonLength));
    return seed;
}

std::vector<Seed> seeds() {
    std::vector<Seed> all;
    GlbBuilder rich = richDocument();
    all.push_back(glbSeed("rich.glb", rich.glb()));
    all.push_back({"rich.gltf", rich.gltfText(), std::nullopt, {}});
    GlbBuilder external = richDocument();
    // The uri is percent-encoded while the catalogue key below is the decoded name, so the buffer
    // is found only if the uri is decoded before the fetch.
    external.json["buffers"] = Json::array({{{"byteLength", external.bin.size()}, {"uri", "ext%20data.bin"}}});
    all.push_back({"external.gltf", external.json.dump(), std::nullopt,
                   {{"ext data.bin", std::make_shared<const std::string>(external.bin)}}});
    GlbBuilder sparse = richDocument();
    // Replaces POSITION elements 0 and 2, so the six floats below are two VEC3 values.
    std::size_t indices = sparse.addView(bytesOf(std::vector<std::uint16_t>{0, 2}));
    std::size_t values = sparse.addView(bytesOf(std::vector<float>{1, 2, 3, 4, 5, 6}));
    sparse.json["accessors"][0]["sparse"] = {{"count", 2},
                                             {"indices", {{"bufferView", indices}, {"componentType", 5123}}},
                                             {"values", {{"bufferView", values}}}};
    sparse.json["animations"][0]["samplers"][0]["interpolation"] = "CUBICSPLINE";
    all.push_back(glbSeed("sparse.glb", sparse.glb()));

    const fs::path samples = GLTF_SAMPLES;
    if (!fs::exists(samples)) return all;
    for (const auto& entry : fs::recursive_directory_iterator(samples)) {
        fs::path path = entry.path();
        if (path.extension() != ".glb" && path.extension() != ".gltf") continue;
        BufferFiles files;
        // Each .bin in the same directory is catalogued under its plain file name, so a buffer uri
        // that names a neighbouring file can be fetched.
        for (const auto& beside : fs::directory_iterator(path.parent_path()))
            if (beside.path().extension() == ".bin")
                files[beside.path().filename().string()] = std::make_shared<const std::string>(read(beside.path()));
        std::string bytes = read(path);
        if (path.extension() == ".glb") all.push_back(glbSeed(path.filename().string(), bytes, std::move(files)));
        else all.push_back({path.filename().string(), bytes, std::nullopt, std::move(files)});
    }
    return all;
}

// Draws every choice from one generator, so an added or moved draw changes the input that an old
// seed and case number produce.
class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : random_(seed) {}

    // A number from 0 to n - 1. An n of 0 gives 0 instead of dividing by zero, which is still no
    // valid index into an empty container.
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : random_() % n; }

    // JSON integers set to values at the edges of the integer types.
    void rewriteInteger(std::string& json) {
        // Among them are 2^31, 2^32, 2^62, 2^63 and 2^64 - 1; 2^62 times an element size of 4 no
        // longer fits 64 bits.
        static const char* const values[] = {"0", "-1", "1", "3", "2147483648", "4294967296",
                                             "4611686018427387904", "9223372036854775808", "18446744073709551615"};
        std::vector<std::pair<std::size_t, std::size_t>> numbers;
        for (std::size_t i = 0; i < json.size();) {
            // A number starts only after one of these characters, which leaves out digits inside
            // names such as "VEC3" and the quoted "2.0". For 0.5 only the 0 is taken, so a
            // replacement of -1 gives -1.5.
            if (json[i] >= '0' && json[i] <= '9' && (i == 0 || json[i - 1] == ':' || json[i - 1] == ',' ||
                                                     json[i - 1] == '[' || json[i - 1] == ' ')) {
                std::size_t end = i;
                while (end < json.size() && json[end] >= '0' && json[end] <= '9') ++end;
                numbers.emplace_back(i, end - i);
                i = end;
            } else {
                ++i;
            }
        }
        if (numbers.empty()) return;
        auto [at, length] = numbers[below(numbers.size())];
        json.replace(at, length, values[below(std::size(values))]);
    }

    // Byte-level damage to the finished file.
    void damage(std::string& bytes) {
        if (bytes.empty()) return;
        switch (below(5)) {
            case 0: bytes[below(bytes.size())] ^= static_cast<char>(1u << below(8)); break;
            // The new size is below the old one, so this cuts at least one byte.
            case 1: bytes.resize(below(bytes.size())); break;
            case 2: rewriteLength(bytes); break;
            case 3: bytes.erase(below(bytes.size()), 1 + below(8)); break;
            case 4: bytes.insert(below(bytes.size()), 1 + below(4), static_cast<char>(below(256))); break;
        }
    }

    // Integers change before the container is built, so it is built around the edited text. Damage
    // comes last and may hit any byte, the length fields included. Either step may draw 0 rounds,
    // so some cases run unchanged.
    std::string mutate(const Seed& seed) {
        std::string json = seed.json;
        for (std::uint64_t k = below(3); k > 0; --k) rewriteInteger(json);
        std::string bytes = seed.bin ? glbContainer(json, *seed.bin) : json;
        for (std::uint64_t k = below(3); k > 0; --k) damage(bytes);
        return bytes;
    }

private:
    // One of the GLB's length fields set to a value near a boundary.
    void rewriteLength(std::string& bytes) {
        if (bytes.size() < 20) return;
        std::vector<std::size_t> fields = {8, 12};
        // Widened before the sum, so a damaged length near 2^32 cannot wrap; the check below then
        // leaves the field out when it lies outside the bytes.
        std::size_t binHeader = 20 + std::size_t{u32At(bytes, 12)};
        if (binHeader + 4 <= bytes.size()) fields.push_back(binHeader);
        const std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
        const std::uint32_t values[] = {0, 1, 8, size - 1, size, size + 1, 0x7FFFFFFF, 0xFFFFFFFF,
                                        static_cast<std::uint32_t>(random_())};
        std::uint32_t value = values[below(std::size(values))];
        std::memcpy(bytes.data() + fields[below(fields.size())], &value, 4);
    }

    std::mt19937_64 random_;
};

std::uint64_t environmentNumber(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    // A value without leading digits reads as 0, so such a VR_FUZZ_SECONDS leaves only the
    // unmutated files.
    return value == nullptr ? fallback : std::strtoull(value, nullptr, 10);
}

bool runCase(const std::string& input, const BufferFiles& files, const std::string& label) {
    current = input;
    try {
        // Errors from parsing, buffer loading, validation and element reads are caught inside and
        // count as success; an exception that escapes is the failure.
        fuzzGltfReader(input, files);
        return true;
    } catch (const std::exception& e) {
        std::string name = "gltf_fuzz_failure_" + label + ".bin";
        std::ofstream(name, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
        ADD_FAILURE() << label << ": " << e.what() << " (input saved as " << (fs::current_path() / name) << ")";
        return false;
    }
}

TEST(GltfFuzz, MutatedFilesEndInSuccessOrError) {
    // The weak symbol is null when no sanitizer runtime provides it.
    if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(saveCurrent);
    if (const char* replay = std::getenv("VR_FUZZ_REPLAY")) {
        // The catalogue is empty here, so an input with an external buffer stops at buffer
        // loading.
        runCase(read(replay), {}, "replay");
        return;
    }
    const std::uint64_t seed = environmentNumber("VR_FUZZ_SEED", 20261219);
    const auto budget = std::chrono::seconds(environmentNumber("VR_FUZZ_SECONDS", GLTF_FUZZ_SECONDS));
    const std::vector<Seed> corpus = seeds();
    std::cout << "gltf fuzz: seed " << seed << ", " << corpus.size() << " starting files, " << budget.count()
              << " s" << std::endl;

    // The unmutated files first: each must also load in full.
    for (const Seed& s : corpus) ASSERT_TRUE(runCase(s.bin ? glbContainer(s.json, *s.bin) : s.json, s.files, s.name));

    // Started after the unmutated files, so they do not use up the budget.
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t cases = 0;
    for (; std::chrono::steady_clock::now() - start < budget; ++cases) {
        // Each case has its own generator, so one case repeats alone.
        Mutator mutator(seed * 0x9E3779B97F4A7C15ull + cases);
        const Seed& s = corpus[mutator.below(corpus.size())];
        if (!runCase(mutator.mutate(s), s.files, std::to_string(seed) + "_" + std::to_string(cases))) break;
    }
    std::cout << "gltf fuzz: " << cases << " cases" << std::endl;
}

}  // namespace
}  // namespace vr::test
