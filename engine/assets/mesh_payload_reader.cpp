#include "engine/assets/mesh_payload_reader.h"

#include "core/json_io.h"
#include "core/json_scan.h"
#include "core/schema.h"
#include "core/utf8.h"

#include <array>
#include <cmath>
#include <cstring>

namespace vr {
namespace {

using Json = nlohmann::json;

constexpr double largestIndex = 9007199254740991.0;  // 2^53 - 1

// Position of `name` in `names`, or -1.
template <std::size_t N>
int memberIndex(std::string_view name, const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

constexpr std::array<std::string_view, 8> payloadMembers = {"positions", "normals", "uv0",    "uv1",
                                                            "tangents",  "indices", "groups", "motion"};
constexpr unsigned requiredPayloadMembers = 0x7F;  // all but "motion"
constexpr std::array<std::string_view, 3> groupMembers = {"start", "count", "materialSlot"};
constexpr std::array<std::string_view, 3> motionMembers = {"assetId", "samples", "rate"};

// Reads a payload text as far as it can prove it valid, with the values the
// parsed document would hold. Every step returns false at the first thing it
// cannot prove; the text is then left to the parser and the schema check,
// whose error (or payload) is the answer.
class DirectReader {
public:
    explicit DirectReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool payload(MeshPayload& out) {
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;  // a byte-order mark
        unsigned seen = 0;
        const bool read = object([&](std::string_view name) {
            const int member = memberIndex(name, payloadMembers);
            if (!once(member, seen)) return false;
            switch (member) {
                case 0: return numbers(out.positions);
                case 1: return numbersOrNull(out.normals);
                case 2: return numbersOrNull(out.uv0);
                case 3: return numbersOrNull(out.uv1);
                case 4: return numbersOrNull(out.tangents);
                case 5: return list([&] { return integer(0, largestIndex, out.indices.emplace_back()); });
                case 6: return list([&] { return group(out.groups.emplace_back()); });
                default: return motion(out.motion.emplace());
            }
        });
        return read && (seen & requiredPayloadMembers) == requiredPayloadMembers && out.positions.size() >= 9 &&
               out.indices.size() >= 3 && skipJsonBlanks(p_, end_) == end_;
    }

private:
    // Marks member `index` as seen; false for an unknown or repeated one.
    static bool once(int index, unsigned& seen) {
        if (index < 0 || (seen >> index & 1u) != 0) return false;
        seen |= 1u << index;
        return true;
    }

    // Skips blanks, then takes `c` when it comes next.
    bool take(char c) {
        p_ = skipJsonBlanks(p_, end_);
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }

    bool literal(std::string_view word) {
        p_ = skipJsonBlanks(p_, end_);
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
            return false;
        p_ += word.size();
        return true;
    }

    // "[" elements "]", calling `element` for each.
    template <typename Element>
    bool list(Element&& element) {
        if (!take('[')) return false;
        if (take(']')) return true;
        do {
            if (!element()) return false;
        } while (take(','));
        return take(']');
    }

    // "{" members "}", calling `member` with each name once its ":" is read.
    // A name is taken up to the next quote: one with an escape then matches
    // no member, and the parser judges it.
    template <typename Member>
    bool object(Member&& member) {
        if (!take('{')) return false;
        if (take('}')) return true;
        do {
            if (!take('"')) return false;
            const char* quote = static_cast<const char*>(std::memchr(p_, '"', static_cast<std::size_t>(end_ - p_)));
            if (quote == nullptr) return false;
            const std::string_view name(p_, static_cast<std::size_t>(quote - p_));
            p_ = quote + 1;
            if (!take(':') || !member(name)) return false;
        } while (take(','));
        return take('}');
    }

    bool number(double& value) {
        p_ = skipJsonBlanks(p_, end_);
        const char* next = scanJsonNumber(p_, end_, value);
        if (next == nullptr) return false;
        p_ = next;
        return true;
    }

    // A number that the schema's "integer" with these bounds accepts (a
    // whole value such as 3.0 or 3e0 counts); the bounds lie within 2^53 - 1,
    // so the value converts exactly.
    bool integer(double minimum, double maximum, std::uint64_t& out) {
        double value;
        if (!number(value) || !(value >= minimum && value <= maximum && std::trunc(value) == value)) return false;
        out = static_cast<std::uint64_t>(value);
        return true;
    }

    bool numbers(std::vector<double>& out) {
        return list([&] { return number(out.emplace_back()); });
    }

    bool numbersOrNull(std::optional<std::vector<double>>& out) {
        p_ = skipJsonBlanks(p_, end_);
        if (p_ != end_ && *p_ == 'n') return literal("null");
        return numbers(out.emplace());
    }

    bool group(MeshPayloadGroup& out) {
        unsigned seen = 0;
        const bool read = object([&](std::string_view name) {
            const int member = memberIndex(name, groupMembers);
            if (!once(member, seen)) return false;
            switch (member) {
                case 0: return integer(0, largestIndex, out.start);
                case 1: return integer(1, largestIndex, out.count);
                default: return integer(0, largestIndex, out.materialSlot);
            }
        });
        return read && seen == 7;  // all three members
    }

    bool motion(MeshPayloadMotion& out) {
        unsigned seen = 0;
        const bool read = object([&](std::string_view name) {
            const int member = memberIndex(name, motionMembers);
            if (!once(member, seen)) return false;
            switch (member) {
                case 0: return identifier(out.assetId);
                case 1: return integer(2, 121, out.samples);
                default: return number(out.rate) && out.rate > 0;
            }
        });
        return read && seen == 7;  // all three members
    }

    // An ID: 1 to 128 code points of well-formed UTF-8 with no control
    // character. Only text without escapes is read here.
    bool identifier(std::string& out) {
        if (!take('"')) return false;
        const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
        std::size_t i = 0, codePoints = 0;
        while (i < rest.size() && rest[i] != '"') {
            if (rest[i] == '\\' || static_cast<unsigned char>(rest[i]) < 0x20) return false;
            const std::size_t length = utf8SequenceLength(rest, i);
            if (length == 0) return false;
            i += length;
            ++codePoints;
        }
        if (i == rest.size() || codePoints < 1 || codePoints > 128) return false;
        out.assign(rest.substr(0, i));
        p_ += i + 1;
        return true;
    }

    const char* p_;
    const char* const end_;
};

std::vector<double> numbersOf(const Json& list) {
    std::vector<double> out;
    out.reserve(list.size());
    for (const Json& number : list) out.push_back(number.get<double>());
    return out;
}

std::optional<std::vector<double>> numbersOrNullOf(const Json& member) {
    if (member.is_null()) return std::nullopt;
    return numbersOf(member);
}

}  // namespace

std::optional<MeshPayload> readMeshPayloadDirect(std::string_view bytes) {
    MeshPayload out;
    if (!DirectReader(bytes).payload(out)) return std::nullopt;
    return out;
}

MeshPayload meshPayloadOf(const Json& payload) {
    MeshPayload out;
    out.positions = numbersOf(payload["positions"]);
    out.normals = numbersOrNullOf(payload["normals"]);
    out.uv0 = numbersOrNullOf(payload["uv0"]);
    out.uv1 = numbersOrNullOf(payload["uv1"]);
    out.tangents = numbersOrNullOf(payload["tangents"]);
    out.indices.reserve(payload["indices"].size());
    for (const Json& index : payload["indices"]) out.indices.push_back(index.get<std::uint64_t>());
    for (const Json& group : payload["groups"])
        out.groups.push_back({group["start"].get<std::uint64_t>(), group["count"].get<std::uint64_t>(),
                              group["materialSlot"].get<std::uint64_t>()});
    if (payload.contains("motion")) {
        const Json& motion = payload["motion"];
        out.motion = MeshPayloadMotion{motion["assetId"].get<std::string>(), motion["samples"].get<std::uint64_t>(),
                                       motion["rate"].get<double>()};
    }
    return out;
}

MeshPayload readMeshPayload(std::string_view bytes) {
    if (auto direct = readMeshPayloadDirect(bytes)) return std::move(*direct);
    // Whatever the direct reader could not prove takes the way of every
    // other document, so its error, or its payload, is exactly theirs.
    const Json payload = parse(bytes);
    validate("GeometryPayload", payload);
    return meshPayloadOf(payload);
}

}  // namespace vr
