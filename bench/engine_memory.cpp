// Memory of loading one native mesh payload, one step per process:
//   vr_engine_memory write DIR TRIANGLES GROUPS   writes the package
//   vr_engine_memory parse DIR                    "P <bytes> T <bytes>"
//   vr_engine_memory engine DIR                   "E <bytes> R <bytes>"
// P: peak growth of reading and parsing the payload; T: its size; E: peak
// growth of building the Engine; R: what the built Engine holds.
#include "core/json_io.h"
#include "engine/render/render.h"
#include "engine_package.h"

#include <malloc.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
long statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1)) * 1024;
    return -1;
}

int usage() {
    std::cerr << "usage: vr_engine_memory write DIR TRIANGLES GROUPS | parse DIR | engine DIR\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string mode = argv[1];
    const std::filesystem::path dir = argv[2];
    if (mode == "write" && argc == 5) {
        vr::test::Package package;
        const auto cells = static_cast<std::size_t>(std::lround(std::sqrt(std::stod(argv[3]) / 2)));
        const std::string payload = vr::test::gridPayload(cells, std::stoul(argv[4])).dump();
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "mesh.json", std::ios::binary) << payload;
        package.addAsset("mesh", "mesh", "mesh.json", payload)["path"] = "mesh.json";
        std::ofstream(dir / "scene.json") << package.scene.dump();
        return 0;
    }
    if (mode == "parse") {
        const long before = statusBytes("VmRSS");
        const std::string text = vr::read(dir / "mesh.json");
        const nlohmann::json payload = vr::parse(text);
        std::cout << "P " << statusBytes("VmHWM") - before << " T " << text.size() << "\n";
        return 0;
    }
    if (mode == "engine") {
        nlohmann::json scene = vr::load(dir / "scene.json");
        malloc_trim(0);
        const long before = statusBytes("VmRSS");
        vr::Engine engine(dir, std::move(scene));
        const long peak = statusBytes("VmHWM") - before;
        malloc_trim(0);  // freed heap the allocator kept is not the Engine's
        std::cout << "E " << peak << " R " << statusBytes("VmRSS") - before << "\n";
        return 0;
    }
    return usage();
}
