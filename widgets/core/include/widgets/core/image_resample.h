#pragma once
// Filtered rescaling of panel images in place by one factor for both axes: rows first into an
// intermediate image of the new width, then columns into the result, with the weights of each
// destination column and row computed once.
#include "graphics/image.h"

#include <vector>

namespace mizar::widgets {

// The filters by kind: 0 Hermite, 1 box, 2 triangle, 3 bell, 4 B-spline, 5 Lanczos 3, any other
// value Mitchell (both parameters 1/3).
using FilterKind = int32_t;
constexpr FilterKind kFilterMitchell = 6;

using ResampleFilter = float (*)(float);
float FilterHermite(float t);
float FilterBox(float t);
float FilterTriangle(float t);
float FilterBell(float t);
float FilterBSpline(float t);
float FilterLanczos3(float t);
float FilterMitchell(float t);
// The filter of a kind and its support radius.
ResampleFilter ResampleFilterOf(FilterKind kind, float& support);

struct ResampleContributor {
    int32_t pixel;
    float weight;
};
using ResampleContributorList = std::vector<ResampleContributor>;

// The contributors of destination pixel i along a line of n source pixels at scale s. Indexes
// are mirrored once at each end and then held inside the line (a line shorter than the filter).
ResampleContributorList ResampleContributors(int32_t i, float scale, ResampleFilter filter, float support,
                                             int32_t n);

// Rescales the image in place: floor(width x f + 0.5) by ceil(height x f). A factor within the
// float epsilon of 0, a size that comes out below 1, or a format other than one-byte grey (1) or
// four-byte (2) leaves the image as it is.
void ImageResample(graphics::GImage& image, float factor, FilterKind kind);
// Resample the source into an existing destination of the wanted size (both of the variant's
// pixel size); nothing when the intermediate image cannot be made.
void ImageZoomOneByte(graphics::GImage& destination, const graphics::GImage& source, ResampleFilter filter,
                      float support);
void ImageZoomFourByte(graphics::GImage& destination, const graphics::GImage& source, ResampleFilter filter,
                       float support);

} // namespace mizar::widgets
