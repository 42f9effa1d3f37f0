/* A host program built against an installed libtexcodec: a round trip of a
 * small RGBA image through a UASTC file, with the header's version. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <texcodec.h>

#if TEXCODEC_VERSION_MAJOR != 1
#error "the installed header is not of version 1"
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: consumer FILE.ktx2\n");
        return 2;
    }
    enum { kSide = 8, kChannels = 4, kValues = kSide * kSide * kChannels };
    uint8_t pixels[kValues];
    /* Alpha is 255; the other channels share one grey per 16 values, four texels: 40 for i below
       16, then 56, and so on. From i = 224 the cast wraps (264 becomes 8), and the comparison
       below uses the stored bytes. */
    for (int i = 0; i < kValues; ++i) pixels[i] = (uint8_t)(i % kChannels == 3 ? 255 : 16 * (i / 16) + 40);
    int result = encodeToFile(argv[1], pixels, kSide, kSide, kChannels, 100, 0, 1, 3);
    if (result != TEXCODEC_SUCCESS) {
        fprintf(stderr, "encodeToFile gave %d\n", result);
        return 1;
    }
    TexcodecTexture* texture = NULL;
    result = decodeFromFile(argv[1], &texture);
    uint32_t width = 0, height = 0;
    uint64_t size = 0;
    if (result == TEXCODEC_SUCCESS) result = getImageInfo(texture, &width, &height, &size);
    float* values = malloc(sizeof(float) * kValues);
    /* The dimensions and the value count must match before the fill, since values has room for 256
       floats. The -1 is this program's own mark and stops the later steps as a library error
       would. */
    if (result == TEXCODEC_SUCCESS && (width != kSide || height != kSide || size != kValues)) result = -1;
    if (result == TEXCODEC_SUCCESS) result = getImageDataFloat(texture, values, sizeof(float) * kValues);
    destroyTexture(texture);
    double worst = 0;
    /* Rows come back in the order they were passed, so index i names the same channel in both
       arrays. */
    for (int i = 0; result == TEXCODEC_SUCCESS && i < kValues; ++i)
        worst = fmax(worst, fabs(values[i] * 255.0 - pixels[i]));
    free(values);
    /* UASTC is lossy, hence a margin of 8 steps out of 255: 40 read back as 0.18 is 45.9, off by
       5.9, and passes. */
    if (result != TEXCODEC_SUCCESS || worst > 8) {
        fprintf(stderr, "round trip failed: result %d, largest difference %.1f\n", result, worst);
        return 1;
    }
    printf("libtexcodec %d.%d.%d round trip: largest difference %.1f\n", TEXCODEC_VERSION_MAJOR,
           TEXCODEC_VERSION_MINOR, TEXCODEC_VERSION_PATCH, worst);
    return 0;
}
