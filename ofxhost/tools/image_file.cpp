#include "image_file.h"

#include <algorithm>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ofxImageEffect.h"

namespace vantelor::ofxrender {

namespace {

std::string extension_of(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

double unit_scale(int depth) {
  switch (depth) {
    case CV_8U: return 1.0 / 255;
    case CV_16U: return 1.0 / 65535;
    default: return 1.0;
  }
}

}  // namespace

ImageFile read_image(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    throw ImageFileError("cannot read image " + path.string() + ": no such file");
  cv::Mat file;
  try {
    file = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception& e) {
    throw ImageFileError("cannot read image " + path.string() + ": " + e.what());
  }
  if (file.empty()) throw ImageFileError("cannot read image " + path.string() + ": not an image file OpenCV reads");

  ImageFile result;
  result.depth = file.depth();
  result.alpha = file.channels() == 4;
  cv::Mat real;
  file.convertTo(real, CV_32F, unit_scale(file.depth()));
  cv::Mat rgba;
  switch (real.channels()) {
    case 1: cv::cvtColor(real, rgba, cv::COLOR_GRAY2RGBA); break;
    case 3: cv::cvtColor(real, rgba, cv::COLOR_BGR2RGBA); break;
    case 4: cv::cvtColor(real, rgba, cv::COLOR_BGRA2RGBA); break;
    default: throw ImageFileError("cannot read image " + path.string() + ": unsupported channel count");
  }
  cv::flip(rgba, rgba, 0);  // OpenFX rows run bottom-up

  result.image = ofxhost::HostImage({0, 0, rgba.cols, rgba.rows}, kOfxBitDepthFloat, kOfxImageComponentRGBA);
  for (int y = 0; y < rgba.rows; ++y)
    std::memcpy(result.image.pixel<float>(0, y), rgba.ptr<float>(y), std::size_t(result.image.row_bytes()));
  return result;
}

void write_image(const std::filesystem::path& path, const ofxhost::HostImage& image, int input_depth, bool alpha) {
  const std::string ext = extension_of(path);
  if (!cv::haveImageWriter(path.string()))
    throw ImageFileError("cannot write " + path.string() + ": unknown image format \"" + ext + "\"");
  if (image.depth() != kOfxBitDepthFloat || image.components() != kOfxImageComponentRGBA)
    throw ImageFileError("cannot write " + path.string() + ": the effect did not produce float RGBA");

  cv::Mat rgba(image.height(), image.width(), CV_32FC4);
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(rgba.ptr<float>(y), image.pixel<float>(image.bounds().x1, image.bounds().y1 + y),
                std::size_t(image.row_bytes()));
  cv::flip(rgba, rgba, 0);

  const bool jpeg = ext == ".jpg" || ext == ".jpeg";
  cv::Mat colour;
  cv::cvtColor(rgba, colour, alpha && !jpeg ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGBA2BGR);
  // EXR keeps floats, and TIFF when the input had them; PNG and TIFF keep 16 bits; the rest take 8.
  const bool tiff = ext == ".tif" || ext == ".tiff";
  const bool keep_float = ext == ".exr" || (tiff && input_depth == CV_32F);
  const int depth = keep_float ? CV_32F : (ext == ".png" || tiff) && input_depth != CV_8U ? CV_16U : CV_8U;
  cv::Mat file;
  colour.convertTo(file, depth, 1.0 / unit_scale(depth));
  std::vector<int> options;
  if (ext == ".exr") options = {cv::IMWRITE_EXR_TYPE, cv::IMWRITE_EXR_TYPE_FLOAT};
  bool written = false;
  try {
    written = cv::imwrite(path.string(), file, options);
  } catch (const cv::Exception& e) {
    throw ImageFileError("cannot write " + path.string() + ": " + e.what());
  }
  if (!written) throw ImageFileError("cannot write " + path.string());
}

}  // namespace vantelor::ofxrender
