#pragma once

#include <cmath>

namespace vr::texcodec {

// Direction of the widest spread of `count` points in N channels about their
// mean (unit length; any unit vector when they do not spread).
template <int N>
void principalAxis(const float (*value)[4], int count, const float mean[N], float axis[N]) {
    float cov[N][N] = {};
    for (int i = 0; i < count; ++i) {
        float d[N];
        for (int k = 0; k < N; ++k) d[k] = value[i][k] - mean[k];
        for (int a = 0; a < N; ++a)
            for (int b = a; b < N; ++b) cov[a][b] += d[a] * d[b];
    }
    for (int a = 0; a < N; ++a)
        for (int b = 0; b < a; ++b) cov[a][b] = cov[b][a];
    // Power iteration from the row of the widest channel, which is never
    // orthogonal to the principal direction unless the spread is zero.
    int widest = 0;
    for (int k = 1; k < N; ++k)
        if (cov[k][k] > cov[widest][widest]) widest = k;
    for (int k = 0; k < N; ++k) axis[k] = N == 1 ? 1.0f : cov[widest][k];
    for (int iteration = 0; iteration < (N == 1 ? 0 : 4); ++iteration) {
        float next[N] = {}, length = 0;
        for (int a = 0; a < N; ++a) {
            for (int b = 0; b < N; ++b) next[a] += cov[a][b] * axis[b];
            length += next[a] * next[a];
        }
        if (length <= 1e-20f) break;
        length = 1.0f / std::sqrt(length);
        for (int k = 0; k < N; ++k) axis[k] = next[k] * length;
    }
    float length = 0;
    for (int k = 0; k < N; ++k) length += axis[k] * axis[k];
    if (length <= 1e-20f) {
        for (int k = 0; k < N; ++k) axis[k] = 1.0f;
        length = float(N);
    }
    length = 1.0f / std::sqrt(length);
    for (int k = 0; k < N; ++k) axis[k] *= length;
}

}  // namespace vr::texcodec
