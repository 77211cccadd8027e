#include "vantelor/ofxhost/image.h"

#include "ofxImageEffect.h"
#include "vantelor/ofxhost/error.h"

namespace vantelor::ofxhost {

int depth_bytes(const std::string& depth) {
  if (depth == kOfxBitDepthByte) return 1;
  if (depth == kOfxBitDepthShort || depth == kOfxBitDepthHalf) return 2;
  if (depth == kOfxBitDepthFloat) return 4;
  return 0;
}

int component_count(const std::string& components) {
  if (components == kOfxImageComponentRGBA) return 4;
  if (components == kOfxImageComponentRGB) return 3;
  if (components == kOfxImageComponentAlpha) return 1;
  return 0;
}

HostImage::HostImage(const OfxRectI& bounds, const std::string& depth, const std::string& components)
    : bounds_(bounds), depth_(depth), components_(components),
      pixel_bytes_(depth_bytes(depth) * component_count(components)) {
  if (pixel_bytes_ == 0) throw HostError("unsupported image format " + depth + " " + components, kOfxStatErrFormat);
  if (width() <= 0 || height() <= 0) throw HostError("empty image bounds", kOfxStatErrValue);
  pixels_.resize(std::size_t(width()) * height() * pixel_bytes_);
}

}  // namespace vantelor::ofxhost
