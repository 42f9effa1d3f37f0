#include "engine/job/frame_output.h"

#include "engine/job/frame_files.h"

#include <future>

namespace vr {

using Json = nlohmann::json;

void publishFrame(const Film& film, int outputIndex, const FrameShape& shape, const DisplaySettings& display,
                  LivePreview& live, CheckpointChain& checkpoints, EventSink& emit) {
    const std::filesystem::path& output = checkpoints.output;
    const std::string name = floatFrameName(outputIndex);
    const std::string pngName = pngTwinName(name);
    // The twin encodes meanwhile. Its future waits on every way out, so a
    // failed float file discards it and leaves no thread behind.
    std::future<std::string> png = std::async(
        std::launch::async, [&] { return encodeDisplayImage(film, shape.width, shape.height, display); });
    const std::string_view bytes = floatFrameBytes(film);
    writeFrameFile(output / name, bytes);
    const std::int64_t sourceFrame = shape.startFrame + outputIndex;
    const Json record = frameRecord(outputIndex, sourceFrame, shape.width, shape.height, name, bytes, "rgba32f");
    const std::string pngBytes = png.get();
    writeFrameFile(output / pngName, pngBytes);
    live.settle();

    checkpoints.record(record);
    checkpoints.save("rendering");
    emit("completedFrame", record);
    // The file holds exactly these bytes: writeFrameFile leaves it so or fails.
    emit("completedFrame", frameRecord(outputIndex, sourceFrame, shape.width, shape.height, pngName, pngBytes, "png"));
}

}  // namespace vr
