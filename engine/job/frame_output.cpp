#include "engine/job/frame_output.h"

#include "core/json_io.h"
#include "engine/job/frame_files.h"

namespace vr {

using Json = nlohmann::json;

void publishFrame(const Film& film, int outputIndex, const FrameShape& shape, const DisplaySettings& display,
                  LivePreview& live, CheckpointChain& checkpoints, EventSink& emit) {
    const std::filesystem::path& output = checkpoints.output;
    const std::string name = floatFrameName(outputIndex);
    const std::string pngName = pngTwinName(name);
    const std::string bytes = floatFrameBytes(film);
    writeFrameFile(output / name, bytes);
    writeFrameFile(output / pngName, encodeDisplayImage(film, shape.width, shape.height, display));
    live.settle();

    const std::int64_t sourceFrame = shape.startFrame + outputIndex;
    const Json record = frameRecord(outputIndex, sourceFrame, shape.width, shape.height, name, bytes, "rgba32f");
    checkpoints.record(record);
    checkpoints.save("rendering");
    emit("completedFrame", record);
    emit("completedFrame",
         frameRecord(outputIndex, sourceFrame, shape.width, shape.height, pngName, read(output / pngName), "png"));
}

}  // namespace vr
