// The renderer as a user runs it: image files in, image files out, exit codes and messages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code;
  std::string output;
};

Outcome run(const std::string& arguments) {
  const std::string command = std::string(OFXRENDER) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  Outcome result{-1, {}};
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
  const int status = pipe ? pclose(pipe) : -1;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class Renderer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 1); }
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("ofxrender_test_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  std::string bundle() const { return TEST_GAIN_BUNDLE; }

  fs::path folder_;
};

// A gradient with a different value in every channel of every pixel, so a swap or flip shows.
cv::Mat gradient(int type, double scale) {
  cv::Mat image(5, 7, type);
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x)
      for (int c = 0; c < image.channels(); ++c) {
        const double v = (x + 7 * y + 35 * c) / 140.0 * scale;
        switch (image.depth()) {
          case CV_8U: image.ptr<uchar>(y)[x * image.channels() + c] = cv::saturate_cast<uchar>(v); break;
          case CV_16U: image.ptr<ushort>(y)[x * image.channels() + c] = cv::saturate_cast<ushort>(v); break;
          default: image.ptr<float>(y)[x * image.channels() + c] = float(v);
        }
      }
  return image;
}

TEST_F(Renderer, PngRoundTripKeepsEveryValue) {
  const cv::Mat input = gradient(CV_16UC4, 65535);
  ASSERT_TRUE(cv::imwrite(path("in.png"), input));
  const Outcome result = run(bundle() + " " + path("in.png") + " " + path("out.png"));
  ASSERT_EQ(result.exit_code, 0) << result.output;
  const cv::Mat output = cv::imread(path("out.png"), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(output.type(), CV_16UC4);
  EXPECT_EQ(cv::norm(input, output, cv::NORM_INF), 0.0);
}

TEST_F(Renderer, EightBitPngWithGain) {
  const cv::Mat input = gradient(CV_8UC3, 255);
  ASSERT_TRUE(cv::imwrite(path("in.png"), input));
  const Outcome result = run("--set gain=0.5 " + bundle() + " " + path("in.png") + " " + path("out.png"));
  ASSERT_EQ(result.exit_code, 0) << result.output;
  const cv::Mat output = cv::imread(path("out.png"), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(output.type(), CV_8UC3);
  cv::Mat expected;
  input.convertTo(expected, CV_8U, 0.5);
  EXPECT_LE(cv::norm(expected, output, cv::NORM_INF), 1.0);
}

TEST_F(Renderer, ExrRoundTripInFloat) {
  const cv::Mat input = gradient(CV_32FC4, 3.0);  // values above 1 survive
  ASSERT_TRUE(cv::imwrite(path("in.exr"), input));
  for (const auto& [settings, factor] : {std::pair<std::string, float>{"", 1.0f}, {"--set gain=2 ", 2.0f}}) {
    const Outcome result = run(settings + bundle() + " " + path("in.exr") + " " + path("out.exr"));
    ASSERT_EQ(result.exit_code, 0) << result.output;
    const cv::Mat output = cv::imread(path("out.exr"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(output.type(), CV_32FC4);
    for (int y = 0; y < input.rows; ++y)
      for (int x = 0; x < input.cols; ++x)
        for (int c = 0; c < 4; ++c) {
          const float in = input.ptr<float>(y)[4 * x + c];
          ASSERT_EQ(output.ptr<float>(y)[4 * x + c], c == 3 ? in : factor * in) << x << "," << y << "," << c;
        }
  }
}

TEST_F(Renderer, BadInputGivesAMessageAndAnExitCode) {
  ASSERT_TRUE(cv::imwrite(path("in.png"), gradient(CV_8UC3, 255)));
  std::ofstream(path("text.png")) << "not an image";
  const std::string in = path("in.png"), out = path("out.png");
  const struct {
    std::string arguments;
    int exit_code;
    std::string message;
  } cases[] = {
      {"", 1, "BUNDLE, INPUT and OUTPUT are needed"},
      {"--bogus " + bundle() + " " + in + " " + out, 1, "unknown option --bogus"},
      {"--set gain " + bundle() + " " + in + " " + out, 1, "--set takes NAME=VALUE"},
      {"--time nan " + bundle() + " " + in + " " + out, 1, "--time takes a number, not \"nan\""},
      {path("Missing.ofx.bundle") + " " + in + " " + out, 2, "no OFX bundle at"},
      {"--effect org.other " + bundle() + " " + in + " " + out, 2, "the bundle holds no effect org.other"},
      {"--set nope=1 " + bundle() + " " + in + " " + out, 3, "unknown parameter \"nope\" (see --list-params)"},
      {"--set gain=11 " + bundle() + " " + in + " " + out, 3, "parameter \"gain\" takes a number from 0 to 10, not \"11\""},
      {"--set gain=nan " + bundle() + " " + in + " " + out, 3, "parameter \"gain\" takes a number from 0 to 10, not \"nan\""},
      {"--set repeat=1e20 " + bundle() + " " + in + " " + out, 3, "parameter \"repeat\" takes an integer from 0 to 4"},
      {"--set channels=Blue " + bundle() + " " + in + " " + out, 3, "takes one of All|Red"},
      {bundle() + " " + path("missing.png") + " " + out, 4, "cannot read image"},
      {bundle() + " " + path("text.png") + " " + out, 4, "not an image file"},
      {bundle() + " " + in + " " + path("out.xyz"), 4, "unknown image format"},
  };
  for (const auto& c : cases) {
    const Outcome result = run(c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.arguments << "\n" << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << "\n" << result.output;
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(Renderer, ListsParametersWithLabelsDefaultsAndRanges) {
  const Outcome result = run("--list-params " + bundle());
  ASSERT_EQ(result.exit_code, 0) << result.output;
  for (const char* line : {"gain  Double  \"Gain\"  default 1  range 0 to 10\n",
                           "channels  Choice  \"Channels\"  default 0  options All|Red\n",
                           "precision  StrChoice  \"Precision\"  default \"full\"  options half|full\n"})
    EXPECT_NE(result.output.find(line), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("controls"), std::string::npos);  // groups and pages are no parameters to set
}

}  // namespace
