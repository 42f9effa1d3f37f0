/*
 * Carries a failure's code, message, source pointer and recoverable flag from the throw to its
 * JSON record.
 */
#include "core/error.h"

#include "core/utf8.h"

namespace vr {

Error::Error(std::string code_, std::string message, std::string sourcePointer_, bool recoverable_)
    : std::runtime_error(std::move(message)),
      code(std::move(code_)),
      sourcePointer(std::move(sourcePointer_)),
      recoverable(recoverable_) {}

nlohmann::json Error::json(const std::string& jobId) const {
    nlohmann::json record = nlohmann::json::object();
    // Every string goes through validUtf8 because the JSON library's dump() throws by default on
    // invalid UTF-8.
    record["code"] = validUtf8(code);
    record["message"] = validUtf8(what());
    record["sourcePointer"] = sourcePointer.empty() ? nlohmann::json(nullptr) : nlohmann::json(validUtf8(sourcePointer));
    record["jobId"] = jobId.empty() ? nlohmann::json(nullptr) : nlohmann::json(validUtf8(jobId));
    record["recoverable"] = recoverable;
    return record;
}

}  // namespace vr
