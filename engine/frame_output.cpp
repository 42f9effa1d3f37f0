/*
 * Reads the frame settings of a job and turns a finished film into files, a checkpoint entry and
 * events. Both files are written before the checkpoint that lists the frame is saved, and the
 * events follow last, so a listener hears of a frame only after its files and checkpoint.
 */
#include "engine/frame_output.h"

#include "core/json_io.h"
#include "engine/frame_files.h"

namespace vr {

using Json = nlohmann::json;

FrameShape frameShape(const Json& job) {
    return {job.at("width").get<int>(),
            job.at("height").get<int>(),
            job.at("quality").at("spp").get<int>(),
            job.at("quality").at("shutter").at("steps").get<int>(),
            job.at("frameCount").get<int>(),
            job.at("startFrame").get<std::int64_t>()};
}

void publishFrame(const Film& film, int outputIndex, const FrameShape& shape, const DisplaySettings& display,
                  CheckpointChain& checkpoints, EventSink& emit) {
    const std::filesystem::path& output = checkpoints.output;
    const std::string name = floatFrameName(outputIndex);
    const std::string bytes = floatFrameBytes(film);
    writeFrameFile(output / name, bytes);
    const std::string pngName = pngTwinName(name);
    writeFrameFile(output / pngName, encodeDisplayImage(film, shape.width, shape.height, display));

    // With startFrame 100, output frame 3 is source frame 103.
    const std::int64_t sourceFrame = shape.startFrame + outputIndex;
    const Json record = frameRecord(outputIndex, sourceFrame, shape.width, shape.height, name, bytes, "rgba32f");
    // Only the float record enters the checkpoint, because a resumed frame is restored from the
    // float file.
    checkpoints.record(record);
    checkpoints.save("rendering");
    emit("completedFrame", record);
    emit("completedFrame",
         frameRecord(outputIndex, sourceFrame, shape.width, shape.height, pngName, read(output / pngName), "png"));
}

}  // namespace vr
