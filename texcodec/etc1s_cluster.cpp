/*
 * Builds codebooks by splitting one all-embracing cluster again and again, then letting points
 * move to their nearest centroid. The split phase runs on the calling thread and fixes the number
 * of clusters; refinement shares its distance search among the pool's workers and changes only
 * centroids and assignments. The same clustering then serves as a search index: groupEntries()
 * clusters finished codebook entries, and nearestGroups() ranks those groups for a point, so the
 * caller can scan just their members.
 */
#include "texcodec/etc1s_cluster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

namespace vr::texcodec {
namespace {

// Points per parallel work item. A worker writes only the assignments and the flag of its own
// chunk, so the passes need no lock.
constexpr uint32_t kChunk = 256;

// The sse is the sum of squared distances from the members to the mean; it decides which cluster
// is split next.
struct Cluster {
    std::vector<uint32_t> members;
    std::vector<double> mean;
    double sse = 0;
};

// The error needs the finished mean, hence two passes over the members. An empty list divides by 1
// and gives a zero mean and zero error.
Cluster makeCluster(std::span<const float> points, int dim, std::vector<uint32_t> members) {
    Cluster c;
    c.mean.assign(size_t(dim), 0.0);
    for (uint32_t m : members)
        for (int d = 0; d < dim; ++d) c.mean[d] += points[size_t(m) * dim + d];
    for (double& v : c.mean) v /= double(std::max<size_t>(1, members.size()));
    for (uint32_t m : members)
        for (int d = 0; d < dim; ++d) {
            const double diff = points[size_t(m) * dim + d] - c.mean[d];
            c.sse += diff * diff;
        }
    c.members = std::move(members);
    return c;
}

// Splits a cluster in two across its principal axis through the mean.
bool split(std::span<const float> points, int dim, const Cluster& c, Cluster& a, Cluster& b) {
    // Left unnormalised, since a common factor does not change the principal direction.
    std::vector<double> cov(size_t(dim) * dim, 0.0);
    std::vector<double> diff(size_t(dim), 0.0);
    for (uint32_t m : c.members) {
        for (int d = 0; d < dim; ++d) diff[d] = points[size_t(m) * dim + d] - c.mean[d];
        for (int i = 0; i < dim; ++i)
            for (int j = i; j < dim; ++j) cov[size_t(i) * dim + j] += diff[i] * diff[j];
    }
    // Just the upper triangle was summed; the multiplication below reads full rows, so it is
    // mirrored.
    for (int i = 0; i < dim; ++i)
        for (int j = 0; j < i; ++j) cov[size_t(i) * dim + j] = cov[size_t(j) * dim + i];
    // Power iteration from the axis of largest variance.
    std::vector<double> axis(size_t(dim), 0.0);
    std::vector<double> next(size_t(dim), 0.0);
    int widest = 0;
    for (int d = 1; d < dim; ++d)
        if (cov[size_t(d) * dim + d] > cov[size_t(widest) * dim + widest]) widest = d;
    axis[widest] = 1.0;
    for (int iteration = 0; iteration < 6; ++iteration) {
        double norm = 0;
        for (int i = 0; i < dim; ++i) {
            next[i] = 0;
            for (int j = 0; j < dim; ++j) next[i] += cov[size_t(i) * dim + j] * axis[j];
            norm += next[i] * next[i];
        }
        // A zero product would divide by zero. The axis found so far is kept.
        if (norm <= 0) break;
        norm = 1.0 / std::sqrt(norm);
        for (int i = 0; i < dim; ++i) axis[i] = next[i] * norm;
    }
    std::vector<uint32_t> left, right;
    for (uint32_t m : c.members) {
        // For points at 0, 0 and 9 along the axis the mean is 3, the projections are -3, -3 and 6,
        // and the first two go left.
        double projection = 0;
        for (int d = 0; d < dim; ++d) projection += (points[size_t(m) * dim + d] - c.mean[d]) * axis[d];
        (projection < 0 ? left : right).push_back(m);
    }
    // Rounding can put all members on one side. Refusing leaves a and b untouched and avoids an
    // empty cluster.
    if (left.empty() || right.empty()) return false;
    a = makeCluster(points, dim, std::move(left));
    b = makeCluster(points, dim, std::move(right));
    return true;
}

// Lloyd iterations from the split's clusters. The distance loop is
// compiled for each dimension used.
template <int Dim>
void refineFixed(std::span<const float> points, uint64_t budget, std::vector<float>& centroids,
                 std::vector<uint32_t>& assignment, WorkerPool& pool) {
    constexpr int dim = Dim;
    const uint32_t count = uint32_t(assignment.size()), found = uint32_t(centroids.size() / dim);
    // Cost of one pass, which the loop multiplies by the passes so far plus the next. With a
    // budget of three times this value, iterations 0 to 2 run and iteration 3 is refused.
    const uint64_t passCost = uint64_t(count) * found * uint64_t(dim);
    constexpr int kMaxIterations = 8;
    bool moved = true;
    for (int iteration = 0; moved && found > 1 && iteration < kMaxIterations &&
                            passCost * uint64_t(iteration + 1) <= budget;
         ++iteration) {
        // One byte per chunk: vector<bool> would pack the flags into shared words, and
        // neighbouring workers would race.
        std::vector<uint8_t> changed((count + kChunk - 1) / kChunk, 0);
        pool.forEachRow((count + kChunk - 1) / kChunk, [&](uint32_t chunk) {
            // The last chunk may be short: 600 points make three chunks, the last covering 512 to
            // 599.
            const uint32_t end = std::min(count, (chunk + 1) * kChunk);
            for (uint32_t p = chunk * kChunk; p < end; ++p) {
                const float* point = &points[size_t(p) * dim];
                float best = std::numeric_limits<float>::max();
                uint32_t chosen = assignment[p];
                for (uint32_t c = 0; c < found; ++c) {
                    const float* centre = &centroids[size_t(c) * dim];
                    float distance = 0;
                    for (int d = 0; d < dim; ++d) distance += (point[d] - centre[d]) * (point[d] - centre[d]);
                    // The strict comparison gives equal distances to the lowest cluster index,
                    // whatever thread does the work.
                    if (distance < best) best = distance, chosen = c;
                }
                if (chosen != assignment[p]) changed[chunk] = 1;
                assignment[p] = chosen;
            }
        });
        moved = std::find(changed.begin(), changed.end(), 1) != changed.end();
        // Summed on the calling thread in point order, so rounding does not depend on how chunks
        // were scheduled.
        std::vector<double> sums(size_t(found) * dim, 0.0);
        std::vector<uint32_t> sizes(found, 0);
        for (uint32_t p = 0; p < count; ++p) {
            ++sizes[assignment[p]];
            for (int d = 0; d < dim; ++d) sums[size_t(assignment[p]) * dim + d] += points[size_t(p) * dim + d];
        }
        // A cluster that lost its points keeps its old centroid, so indices and the cluster count
        // stay valid.
        for (uint32_t c = 0; c < found; ++c)
            if (sizes[c])
                for (int d = 0; d < dim; ++d) centroids[size_t(c) * dim + d] = float(sums[size_t(c) * dim + d] / sizes[c]);
    }
}

// Other dimensions get no refinement and keep the result of the splits.
void refine(std::span<const float> points, int dim, uint64_t budget, std::vector<float>& centroids,
            std::vector<uint32_t>& assignment, WorkerPool& pool) {
    if (dim == 6) return refineFixed<6>(points, budget, centroids, assignment, pool);
    if (dim == 16) return refineFixed<16>(points, budget, centroids, assignment, pool);
}

}  // namespace

// May return fewer than k clusters, for instance when there are fewer distinct points; callers
// must take the number from the size of centroids. At least one cluster comes back, even for no
// points.
std::vector<uint32_t> clusterPoints(std::span<const float> points, int dim, uint32_t k, uint64_t budget,
                                    std::vector<float>& centroids, WorkerPool& pool) {
    const uint32_t count = uint32_t(points.size() / size_t(dim));
    std::vector<uint32_t> all(count);
    for (uint32_t i = 0; i < count; ++i) all[i] = i;

    std::vector<Cluster> clusters;
    clusters.push_back(makeCluster(points, dim, std::move(all)));
    using Entry = std::pair<double, uint32_t>;  // (sse, cluster), worst first; ties by index
    std::priority_queue<Entry> worst;
    worst.push({clusters[0].sse, 0});
    while (clusters.size() < k && !worst.empty()) {
        const uint32_t index = worst.top().second;
        worst.pop();
        // The entry is already popped, so a cluster that cannot be divided is final and leaves the
        // queue. This is what ends the loop when k is out of reach.
        if (clusters[index].sse <= 0 || clusters[index].members.size() < 2) continue;
        Cluster a, b;
        if (!split(points, dim, clusters[index], a, b)) continue;
        // One half takes over the old index and the other is appended, so queue entries for the
        // remaining clusters still point at the right ones.
        clusters[index] = std::move(a);
        clusters.push_back(std::move(b));
        worst.push({clusters[index].sse, index});
        worst.push({clusters.back().sse, uint32_t(clusters.size() - 1)});
    }

    const uint32_t found = uint32_t(clusters.size());
    std::vector<uint32_t> assignment(count);
    centroids.assign(size_t(found) * dim, 0.0f);
    for (uint32_t c = 0; c < found; ++c) {
        for (int d = 0; d < dim; ++d) centroids[size_t(c) * dim + d] = float(clusters[c].mean[d]);
        for (uint32_t m : clusters[c].members) assignment[m] = c;
    }

    refine(points, dim, budget, centroids, assignment, pool);
    return assignment;
}

}  // namespace vr::texcodec

namespace vr::texcodec {

// Each value in groupOf must be below groups. Members come out in ascending order, and a group
// without any stays as an empty list.
std::vector<std::vector<uint32_t>> membersOfEach(const std::vector<uint32_t>& groupOf, size_t groups) {
    std::vector<std::vector<uint32_t>> members(groups);
    for (size_t i = 0; i < groupOf.size(); ++i) members[groupOf[i]].push_back(uint32_t(i));
    return members;
}

EntryGroups groupEntries(std::span<const float> points, int dim, WorkerPool& pool) {
    // About sqrt(entries) groups of about sqrt(entries) entries balances the
    // scan of the centroids against the scan of the chosen groups.
    const uint32_t entries = uint32_t(points.size() / size_t(dim));
    // 1000 entries give 31 groups of about 32 entries. The minimum of 1 covers an empty codebook.
    const uint32_t k = std::max(1u, uint32_t(std::sqrt(double(entries))));
    EntryGroups groups;
    groups.dim = dim;
    // Pays for three passes at k clusters; if fewer were found, a pass costs less and more of them
    // fit.
    const uint64_t fewLloydPasses = uint64_t(entries) * k * uint64_t(dim) * 3;
    const std::vector<uint32_t> assignment = clusterPoints(points, dim, k, fewLloydPasses, groups.centroids, pool);
    groups.members = membersOfEach(assignment, groups.centroids.size() / size_t(dim));
    return groups;
}

namespace {

// The distance loop compiled for each dimension used, so it unrolls.
template <int Dim>
int nearestGroupsFixed(const EntryGroups& groups, const float* point, int count, uint32_t* out) {
    constexpr int kMaxCount = 16;
    // Limits the count to the local array and to the groups that exist.
    count = std::min({count, kMaxCount, int(groups.members.size())});
    if (count <= 0) return 0;
    float best[kMaxCount];
    int found = 0;
    for (uint32_t g = 0; g < groups.members.size(); ++g) {
        const float* centre = &groups.centroids[size_t(g) * Dim];
        // Two independent sums: the additions need not wait on each other.
        float even = 0, odd = 0;
        for (int d = 0; d < Dim; d += 2) {
            even += (point[d] - centre[d]) * (point[d] - centre[d]);
            odd += (point[d + 1] - centre[d + 1]) * (point[d + 1] - centre[d + 1]);
        }
        const float distance = even + odd;
        // A full list takes only a strictly nearer group, so the earlier group wins a tie.
        if (found == count && distance >= best[found - 1]) continue;
        // Insertion sort that grows the list or overwrites its worst slot. With distances 1, 4, 9
        // in a full list, a new 2 shifts 4 over 9 and leaves 1, 2, 4.
        int at = found < count ? found++ : found - 1;
        for (; at > 0 && best[at - 1] > distance; --at) best[at] = best[at - 1], out[at] = out[at - 1];
        best[at] = distance;
        out[at] = g;
    }
    return found;
}

}  // namespace

// Any dimension other than 6 is read as 16. The out array needs room for the requested count, of
// which at most 16 are written.
int nearestGroups(const EntryGroups& groups, const float* point, int count, uint32_t* out) {
    return groups.dim == 6 ? nearestGroupsFixed<6>(groups, point, count, out)
                           : nearestGroupsFixed<16>(groups, point, count, out);
}

}  // namespace vr::texcodec
