// The renderer as a user runs it: image files in, image files out, exit codes and messages.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <OpenImageIO/imageio.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exit_code;
    std::string output;
};

// A shell command, with its exit code and what it printed.
Outcome run_command(const std::string& shell_command)
{
    const std::string command = shell_command + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    Outcome result{-1, {}};
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        result.output += buffer;
    const int status = pipe ? pclose(pipe) : -1;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

Outcome run(const std::string& arguments)
{
    return run_command(std::string(OFXRENDER) + " " + arguments);
}

class Renderer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 1); }
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("ofxrender_test_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    std::string bundle() const { return TEST_GAIN_BUNDLE; }

    // The run refused the file `input` of the test's folder: exit 4, "cannot read image" with the file and
    // `reason`, and no `output` written.
    void expect_refused(const Outcome& result, const std::string& input, const std::string& reason,
                        const std::string& output, const std::string& what) const
    {
        EXPECT_EQ(result.exit_code, 4) << what << "\n" << result.output;
        EXPECT_NE(result.output.find("cannot read image " + path(input) + ": "), std::string::npos) << what << "\n"
                                                                                                    << result.output;
        EXPECT_NE(result.output.find(reason), std::string::npos) << what << "\n" << result.output;
        EXPECT_FALSE(fs::exists(path(output))) << what;
    }

    fs::path folder_;
};

// A gradient with a different value in every channel of every pixel, so a swap or flip shows.
cv::Mat gradient(int type, double scale)
{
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

TEST_F(Renderer, PngRoundTripKeepsEveryValue)
{
    const cv::Mat input = gradient(CV_16UC4, 65535);
    ASSERT_TRUE(cv::imwrite(path("in.png"), input));
    const Outcome result = run(bundle() + " " + path("in.png") + " " + path("out.png"));
    ASSERT_EQ(result.exit_code, 0) << result.output;
    const cv::Mat output = cv::imread(path("out.png"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(output.type(), CV_16UC4);
    EXPECT_EQ(cv::norm(input, output, cv::NORM_INF), 0.0);
}

TEST_F(Renderer, EightBitPngWithGain)
{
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

TEST_F(Renderer, ExrRoundTripInFloat)
{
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

TEST_F(Renderer, BadInputGivesAMessageAndAnExitCode)
{
    ASSERT_TRUE(cv::imwrite(path("in.png"), gradient(CV_8UC3, 255)));
    std::ofstream(path("text.png")) << "not an image";
    const std::string in = path("in.png"), out = path("out.png");
    // A plug-in binary cut short, which the loader would map and fault on.
    const fs::path cut = folder_ / "Cut.ofx.bundle" / "Contents" / "Linux-x86-64" / "Cut.ofx";
    fs::create_directories(cut.parent_path());
    fs::copy_file(fs::path(bundle()) / "Contents" / "Linux-x86-64" / "TestGain.ofx", cut);
    fs::resize_file(cut, fs::file_size(cut) / 2);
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
        {path("Cut.ofx.bundle") + " " + in + " " + out, 2, "cannot load " + cut.string() + ": "},
        {"'' " + in + " " + out, 1, "the BUNDLE argument is empty"},
        {"--list-params ''", 1, "the BUNDLE argument is empty"},
        {bundle() + " '' " + out, 1, "the INPUT argument is empty"},
        {"--effect org.other " + bundle() + " " + in + " " + out, 2, "the bundle holds no effect org.other"},
        {"--set nope=1 " + bundle() + " " + in + " " + out, 3, "unknown parameter \"nope\" (see --list-params)"},
        {"--set gain=11 " + bundle() + " " + in + " " + out, 3,
         "parameter \"gain\" takes a number from 0 to 10, not \"11\""},
        {"--set gain=nan " + bundle() + " " + in + " " + out, 3,
         "parameter \"gain\" takes a number from 0 to 10, not \"nan\""},
        {"--set repeat=1e20 " + bundle() + " " + in + " " + out, 3,
         "parameter \"repeat\" takes an integer from 0 to 4"},
        {"--set channels=Blue " + bundle() + " " + in + " " + out, 3, "takes one of All|Red"},
        {bundle() + " " + path("missing.png") + " " + out, 4, "cannot read image"},
        {bundle() + " " + path("text.png") + " " + out, 4,
         "cannot read image " + path("text.png") +
             ": it is no file of the formats this renderer reads (EXR, DPX, Cineon, TIFF, PNG and JPEG)"},
        {bundle() + " " + in + " " + path("out.xyz"), 4, "unknown image format"},
    };
    for (const auto& c : cases) {
        const Outcome result = run(c.arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << "\n" << result.output;
    }
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(Renderer, ListsParametersWithLabelsDefaultsAndRanges)
{
    const Outcome result = run("--list-params " + bundle());
    ASSERT_EQ(result.exit_code, 0) << result.output;
    for (const char* line :
         {"# filter context: INPUT fills the clip \"Source\"\n", "gain  Double  \"Gain\"  default 1  range 0 to 10\n",
          "channels  Choice  \"Channels\"  default 0  options All|Red\n",
          "precision  StrChoice  \"Precision\"  default \"full\"  options half|full\n"})
        EXPECT_NE(result.output.find(line), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("controls"), std::string::npos);  // groups and pages are no parameters to set
}

// ---------------------------------------------------------------------------------------------------
// Effects written on the C API (tests/ofxhost/c_plugins.c), one bundle, chosen with --effect.

std::string c_effect(const std::string& name)
{
    return "--effect org.vantelor.test.c." + name + " " + std::string(TEST_C_BUNDLE) + " ";
}

// Every component of a float image at a multiple of 1/steps (to float precision): the effect worked in that
// integer depth.
bool on_steps(const cv::Mat& image, double steps)
{
    for (int y = 0; y < image.rows; ++y)
        for (int i = 0; i < image.cols * image.channels(); ++i) {
            const double v = image.ptr<float>(y)[i] * steps;
            if (std::abs(v - std::round(v)) > 0.02)
                return false;
        }
    return true;
}

// Colour inverted, alpha kept, by effects that take bytes only, floats only, or any depth (asking for
// shorts): from an 8-bit PNG exactly, from a float EXR to the precision of the depth each one took.
TEST_F(Renderer, CEffectsGetThePixelDepthTheySupport)
{
    const cv::Mat png = gradient(CV_8UC4, 255);
    const cv::Mat exr = gradient(CV_32FC4, 1.0);  // steps of 1/140: off most 8- and 16-bit steps
    ASSERT_TRUE(cv::imwrite(path("in.png"), png));
    ASSERT_TRUE(cv::imwrite(path("in.exr"), exr));
    cv::Mat png_expected = png.clone(), exr_expected = exr.clone();
    for (int y = 0; y < png.rows; ++y)
        for (int x = 0; x < png.cols * 4; ++x)
            if (x % 4 != 3) {
                png_expected.ptr<uchar>(y)[x] = uchar(255 - png.ptr<uchar>(y)[x]);
                exr_expected.ptr<float>(y)[x] = 1.0f - exr.ptr<float>(y)[x];
            }
    const struct {
        const char* effect;
        double steps;  // 0: floats
    } cases[] = {{"invert.byte", 255}, {"invert.float", 0}, {"invert.any", 65535}};
    for (const auto& c : cases) {
        Outcome result = run(c_effect(c.effect) + path("in.png") + " " + path("out.png"));
        ASSERT_EQ(result.exit_code, 0) << c.effect << "\n" << result.output;
        const cv::Mat from_png = cv::imread(path("out.png"), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(from_png.type(), CV_8UC4) << c.effect;
        EXPECT_EQ(cv::norm(from_png, png_expected, cv::NORM_INF), 0.0) << c.effect;

        result = run(c_effect(c.effect) + path("in.exr") + " " + path("out.exr"));
        ASSERT_EQ(result.exit_code, 0) << c.effect << "\n" << result.output;
        const cv::Mat from_exr = cv::imread(path("out.exr"), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(from_exr.type(), CV_32FC4) << c.effect;
        const double tolerance = c.steps ? 0.5 / c.steps + 1e-6 : 1e-6;
        EXPECT_LE(cv::norm(from_exr, exr_expected, cv::NORM_INF), tolerance) << c.effect;
        if (c.steps)
            EXPECT_TRUE(on_steps(from_exr, c.steps)) << c.effect << " did not work in its integer depth";
        else
            EXPECT_FALSE(on_steps(from_exr, 65535)) << "the float effect was handed integers";
    }
}

// The rectangle's corner (0.25, 0.5) and size (0.5, 0.25) are normalised defaults: on an 8 x 4 image the
// host makes them (2, 2) and (4, 1), so the rectangle covers columns 2 to 5 of OpenFX row 2 (file row 1).
// Its alpha of 0.5 is produced by the effect and kept, though the input had none.
TEST_F(Renderer, NormalisedDefaultsPlaceTheRectangleAndItsAlphaIsKept)
{
    const cv::Mat input(4, 8, CV_8UC3, cv::Scalar(10, 20, 30));
    ASSERT_TRUE(cv::imwrite(path("in.png"), input));
    const Outcome result = run(c_effect("rect") + path("in.png") + " " + path("out.png"));
    ASSERT_EQ(result.exit_code, 0) << result.output;
    const cv::Mat output = cv::imread(path("out.png"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(output.type(), CV_8UC4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = y == 1 && x >= 2 && x < 6;
            const cv::Vec4b expected = inside ? cv::Vec4b(255, 255, 255, 128) : cv::Vec4b(10, 20, 30, 255);
            EXPECT_EQ(output.at<cv::Vec4b>(y, x), expected) << x << "," << y;
        }
}

// At amount 1 the effect is an identity: the source comes back bit for bit; at 0.5 it renders.
TEST_F(Renderer, AnIdentityIsCopied)
{
    const cv::Mat input = gradient(CV_16UC3, 65535);
    ASSERT_TRUE(cv::imwrite(path("in.png"), input));
    Outcome result = run(c_effect("identity") + path("in.png") + " " + path("out.png"));
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(cv::norm(cv::imread(path("out.png"), cv::IMREAD_UNCHANGED), input, cv::NORM_INF), 0.0);

    result = run("--set amount=0.5 " + c_effect("identity") + path("in.png") + " " + path("out.png"));
    ASSERT_EQ(result.exit_code, 0) << result.output;
    cv::Mat half;
    input.convertTo(half, CV_16U, 0.5);
    EXPECT_LE(cv::norm(cv::imread(path("out.png"), cv::IMREAD_UNCHANGED), half, cv::NORM_INF), 1.0);
}

// A region of definition one pixel inside the frame: the effect renders inside it, the border stays
// transparent black, rendered or copied.
TEST_F(Renderer, TheRegionOfDefinitionBoundsTheRender)
{
    const cv::Mat input(4, 5, CV_8UC4, cv::Scalar(100, 60, 20, 255));
    ASSERT_TRUE(cv::imwrite(path("in.png"), input));
    for (const auto& [amount, inner] :
         {std::pair<std::string, cv::Vec4b>{"0.5", {50, 30, 10, 255}}, {"1", {100, 60, 20, 255}}}) {
        const Outcome result = run("--set crop=1 --set amount=" + amount + " " + c_effect("identity") + path("in.png") +
                                   " " + path("out.png"));
        ASSERT_EQ(result.exit_code, 0) << result.output;
        const cv::Mat output = cv::imread(path("out.png"), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(output.type(), CV_8UC4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
                EXPECT_EQ(output.at<cv::Vec4b>(y, x), inside ? inner : cv::Vec4b(0, 0, 0, 0))
                    << amount << " " << x << "," << y;
            }
    }
}

TEST_F(Renderer, AnEffectWhoseClipsCannotBeFilledIsRefused)
{
    ASSERT_TRUE(cv::imwrite(path("in.png"), gradient(CV_8UC3, 255)));
    const Outcome result = run(c_effect("matte") + path("in.png") + " " + path("out.png"));
    EXPECT_EQ(result.exit_code, 2) << result.output;
    EXPECT_NE(result.output.find("needs images in its clips \"Matte\""), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(path("out.png")));
}

// ---------------------------------------------------------------------------------------------------
// Files

// A file cut in half, of every format the renderer reads: refused with exit 4 and the decoder's reason.
TEST_F(Renderer, TruncatedFilesAreRefusedWithTheDecodersReason)
{
    for (const char* name : {"in.png", "in.jpg", "in.tif", "in.exr"}) {
        const bool exr = std::string(name) == "in.exr";
        cv::Mat image(64, 64, exr ? CV_32FC3 : CV_8UC3);
        cv::randu(image, 0, exr ? 1 : 255);
        ASSERT_TRUE(cv::imwrite(path(name), image));
        fs::resize_file(path(name), fs::file_size(path(name)) / 2);
        const Outcome result = run(bundle() + " " + path(name) + " " + path("out.png"));
        EXPECT_EQ(result.exit_code, 4) << name << "\n" << result.output;
        const std::string prefix = "cannot read image " + path(name) + ": ";
        const auto at = result.output.find(prefix);
        ASSERT_NE(at, std::string::npos) << name << "\n" << result.output;
        EXPECT_GT(result.output.size(), at + prefix.size() + 5) << name << ": no reason\n" << result.output;
        EXPECT_FALSE(fs::exists(path("out.png"))) << name;
    }
}

// Little-endian bytes of a file being built.
struct Bytes {
    std::vector<unsigned char> data;
    template <class T>
    void put(T value)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(&value);
        data.insert(data.end(), p, p + sizeof value);
    }
    void put_text(const std::string& text)  // with its terminating zero
    {
        data.insert(data.end(), text.c_str(), text.c_str() + text.size() + 1);
    }
    void save(const std::string& file) const
    {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
};

// An 8-bit RGB TIFF of one strip, whose tags say what the strip is not: `compression` and `planar`
// configuration as given, the frame `declared_width` x `declared_height`, the strip's bytes those of an
// 8 x 4 frame, raw (a ramp), or `strip` when it is given.
void damaged_tiff(const std::string& file, int compression, int planar, std::uint32_t declared_width = 8,
                  std::uint32_t declared_height = 4, const std::vector<unsigned char>& strip_data = {})
{
    const std::uint32_t width = 8, height = 4;
    Bytes b;
    b.data = {'I', 'I'};
    b.put<std::uint16_t>(42);
    b.put<std::uint32_t>(16);  // the directory, after the bits per sample
    for (int i = 0; i < 3; ++i)
        b.put<std::uint16_t>(8);
    b.put<std::uint16_t>(0);
    struct Tag {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const std::uint32_t strip = 16 + 2 + 10 * 12 + 4;
    const std::uint32_t strip_bytes = strip_data.empty() ? width * height * 3 : std::uint32_t(strip_data.size());
    const Tag tags[] = {{256, 4, 1, declared_width},
                        {257, 4, 1, declared_height},
                        {258, 3, 3, 8},
                        {259, 3, 1, std::uint32_t(compression)},
                        {262, 3, 1, 2},
                        {273, 4, 1, strip},
                        {277, 3, 1, 3},
                        {278, 4, 1, declared_height},
                        {279, 4, 1, strip_bytes},
                        {284, 3, 1, std::uint32_t(planar)}};
    b.put<std::uint16_t>(10);
    for (const Tag& t : tags) {
        b.put(t.tag), b.put(t.type), b.put(t.count), b.put(t.value);
    }
    b.put<std::uint32_t>(0);
    for (std::uint32_t i = 0; i < strip_bytes; ++i)
        b.data.push_back(strip_data.empty() ? static_cast<unsigned char>(i * 7) : strip_data[i]);
    b.save(file);
}

// An uncompressed 8 x 4 EXR of half channels B, G, R at 0.5, B sampled every `sampling` pixels both ways.
void exr_file(const std::string& file, int sampling)
{
    const int width = 8, height = 4;
    const struct {
        const char* name;
        int sampling;
    } channels[] = {{"B", sampling}, {"G", 1}, {"R", 1}};
    Bytes b;
    b.put<std::uint32_t>(20000630);
    b.put<std::uint32_t>(2);
    const auto attribute = [&](const char* name, const char* type, const Bytes& value) {
        b.put_text(name), b.put_text(type), b.put(std::int32_t(value.data.size()));
        b.data.insert(b.data.end(), value.data.begin(), value.data.end());
    };
    Bytes list, one, window, ratio, centre;
    for (const auto& c : channels) {
        list.put_text(c.name), list.put<std::int32_t>(1), list.put<std::uint32_t>(0);
        list.put<std::int32_t>(c.sampling), list.put<std::int32_t>(c.sampling);
    }
    list.data.push_back(0);
    one.data.push_back(0);
    for (int v : {0, 0, width - 1, height - 1})
        window.put<std::int32_t>(v);
    ratio.put(1.0f);
    centre.put(0.0f), centre.put(0.0f);
    attribute("channels", "chlist", list);
    attribute("compression", "compression", one);
    attribute("dataWindow", "box2i", window);
    attribute("displayWindow", "box2i", window);
    attribute("lineOrder", "lineOrder", one);
    attribute("pixelAspectRatio", "float", ratio);
    attribute("screenWindowCenter", "v2f", centre);
    attribute("screenWindowWidth", "float", ratio);
    b.data.push_back(0);
    const std::size_t table = b.data.size();
    b.data.resize(table + 8 * height);
    for (int y = 0; y < height; ++y) {
        const std::uint64_t at = b.data.size();
        std::memcpy(&b.data[table + 8 * std::size_t(y)], &at, 8);
        Bytes line;
        for (const auto& c : channels)
            if (y % c.sampling == 0)
                for (int x = 0; x < width / c.sampling; ++x)
                    line.put<std::uint16_t>(0x3800);  // 0.5
        b.put<std::int32_t>(y), b.put(std::int32_t(line.data.size()));
        b.data.insert(b.data.end(), line.data.begin(), line.data.end());
    }
    b.save(file);
}

// Files whose tags or header do not match their data, or ask for what no decoder does: refused with the
// decoder's reason, never rendered as zeros, a scrambled or a distorted picture.
TEST_F(Renderer, DamagedAndUnsupportedFilesAreRefusedWithTheDecodersReason)
{
    damaged_tiff(path("raw.tif"), 1, 1);
    exr_file(path("full.exr"), 1);
    for (const char* sound : {"raw.tif", "full.exr"}) {
        const Outcome result = run(bundle() + " " + path(sound) + " " + path("out.exr"));
        ASSERT_EQ(result.exit_code, 0) << sound << ": the fixture is not sound\n" << result.output;
    }
    fs::remove(path("out.exr"));

    damaged_tiff(path("deflate.tif"), 8, 1);
    damaged_tiff(path("unknown.tif"), 12345, 1);
    damaged_tiff(path("lzw.tif"), 5, 1);
    damaged_tiff(path("planar.tif"), 1, 2);
    exr_file(path("subsampled.exr"), 2);
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"deflate.tif", "incorrect header check"},
        {"unknown.tif", "Compression scheme 12345"},
        {"lzw.tif", "LZWDecode"},
        {"planar.tif", "strip byte count"},
        {"subsampled.exr", "Subsampled channels are not supported"},
    };
    for (const auto& c : cases) {
        expect_refused(run(bundle() + " " + path(c.name) + " " + path("out.exr")), c.name, c.reason, "out.exr", c.name);
    }
}

// DPX keeps raw samples: a header whose size fields claim more pixels than the file holds, or more than
// any render could take, is refused at once with the sizes, before gigabytes are allocated for a frame
// that fails on its first row.
TEST_F(Renderer, ADeclaredSizeTheFileCannotHoldIsRefused)
{
    const int width = 24, height = 16;
    std::vector<std::uint16_t> pixels(std::size_t(width) * height * 3, 0x8000);
    OIIO::ImageSpec spec(width, height, 3, OIIO::TypeDesc::UINT16);
    auto file = OIIO::ImageOutput::create(path("seed.dpx"));
    ASSERT_TRUE(file && file->open(path("seed.dpx"), spec) &&
                file->write_image(OIIO::TypeDesc::UINT16, pixels.data()) && file->close());
    std::vector<char> seed(fs::file_size(path("seed.dpx")));
    std::ifstream(path("seed.dpx"), std::ios::binary).read(seed.data(), std::streamsize(seed.size()));
    const bool big_endian = std::memcmp(seed.data(), "SDPX", 4) == 0;
    const auto put = [&](std::vector<char>& bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + std::size_t(i)] = char(value >> (big_endian ? 24 - 8 * i : 8 * i));
    };
    const struct {
        const char* name;
        std::uint32_t width, height;
        std::size_t kept;  // bytes of the file kept
        const char* reason;
    } cases[] = {
        {"wide.dpx", 8000, 8000, seed.size(), "declares 8000 x 8000 pixels of 16 bits"},
        {"tall.dpx", 24, 5000000, seed.size(), "declares 24 x 5000000 pixels of 16 bits"},
        {"huge.dpx", 20000, 20000, seed.size(), "more than the 268435456 this renderer takes"},
        {"cut.dpx", width, height, seed.size() - 200, "but the file holds"},
    };
    for (const auto& c : cases) {
        std::vector<char> bytes(seed.begin(), seed.begin() + std::ptrdiff_t(c.kept));
        put(bytes, 772, c.width);   // pixels a line
        put(bytes, 776, c.height);  // lines an element
        std::ofstream(path(c.name), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        const Outcome result = run(bundle() + " " + path(c.name) + " " + path("out.png"));
        EXPECT_EQ(result.exit_code, 4) << c.name << "\n" << result.output;
        EXPECT_NE(result.output.find("cannot read image " + path(c.name) + ": it declares"), std::string::npos)
            << c.name << "\n"
            << result.output;
        EXPECT_NE(result.output.find(c.reason), std::string::npos) << c.name << "\n" << result.output;
        EXPECT_FALSE(fs::exists(path("out.png"))) << c.name;
    }
    EXPECT_EQ(run(bundle() + " " + path("seed.dpx") + " " + path("out.png")).exit_code, 0);
}

// A line of 10- or 12-bit samples as 32-bit words: three 10-bit samples a word above `low` bits of
// padding when `filled`, else packed from the low bits of each word up, the last word ending in zeros.
std::vector<std::uint32_t> sample_words(std::vector<std::uint32_t> samples, int bits, bool filled, int low = 2)
{
    std::vector<std::uint32_t> words;
    if (filled) {
        samples.resize((samples.size() + 2) / 3 * 3);
        for (std::size_t i = 0; i < samples.size(); i += 3)
            words.push_back(samples[i] << (20 + low) | samples[i + 1] << (10 + low) | samples[i + 2] << low);
        return words;
    }
    std::uint64_t word = 0;
    int used = 0;
    for (auto v : samples) {
        word |= std::uint64_t(v) << used;
        if ((used += bits) >= 32)
            words.push_back(std::uint32_t(word)), word >>= 32, used -= 32;
    }
    if (used > 0)
        words.push_back(std::uint32_t(word));
    return words;
}

// A DPX file's header fields and data, little-endian: one RGB element of `width` x `height` pixels of
// `bits` bits, packed (0) or filled (1) as `packing` says, at byte 2048 or `offset`, each line followed by
// `padding` bytes. Sample (x, y, c) is (x * 3 + y * 5 + c * 7) * 7 % 256 scaled to its bits.
struct Dpx {
    std::uint32_t width = 12, height = 6;
    int bits = 10, packing = 1;
    std::uint32_t offset = 2048, padding = 0, user = 0, sign = 0;
    int descriptor = 50;

    static double value(int x, int y, int c) { return ((x * 3 + y * 5 + c * 7) * 7 % 256) / 255.0; }

    std::vector<unsigned char> bytes() const
    {
        Bytes b;
        b.data.resize(2048);
        const auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b.data[at], &v, 4); };
        const auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&b.data[at], &v, 2); };
        std::memcpy(b.data.data(), "XPDS", 4);
        put32(4, offset), put32(24, 1664), put32(28, 384), put32(32, user);
        std::memcpy(&b.data[8], "V2.0", 4);
        put16(770, 1), put32(772, width), put32(776, height), put32(780, sign);
        b.data[800] = std::uint8_t(descriptor), b.data[803] = std::uint8_t(bits);
        put16(804, std::uint16_t(packing)), put32(808, offset), put32(812, padding);
        b.data.resize(offset);
        const std::uint32_t top = (1u << bits) - 1;
        for (int y = 0; y < int(height); ++y) {
            std::vector<std::uint32_t> samples;
            for (int x = 0; x < int(width); ++x)
                for (int c = 0; c < 3; ++c)
                    samples.push_back(std::uint32_t(std::lround(value(x, y, c) * top)));
            if (bits == 8) {
                for (auto v : samples)
                    b.put(std::uint8_t(v));
            } else if (bits == 16 || (bits == 12 && packing == 1)) {
                for (auto v : samples)
                    b.put(std::uint16_t(bits == 12 ? v << 4 : v));
            } else {  // 10 bits filled, or packed with a line starting a new word
                for (auto word : sample_words(samples, bits, bits == 10 && packing == 1))
                    b.put(word);
            }
            b.data.resize(b.data.size() + padding);
        }
        return b.data;
    }
    void save(const std::string& file, std::size_t cut = 0) const
    {
        std::vector<unsigned char> data = bytes();
        data.resize(data.size() - cut);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
};

// DPX files of every bit depth and packing, with padded lines and data placed after user data, read as
// they are laid out.
TEST_F(Renderer, DpxFilesAreReadAsLaidOut)
{
    const struct {
        int bits, packing;
        std::uint32_t padding, user;
    } cases[] = {{8, 0, 0, 0},  {10, 1, 0, 0}, {10, 0, 0, 0},   {12, 1, 0, 0},    {12, 0, 0, 0},
                 {16, 0, 0, 0}, {10, 1, 8, 0}, {10, 0, 4, 100}, {16, 0, 12, 6000}};
    for (const auto& c : cases) {
        Dpx dpx;
        dpx.width = 13;  // 39 samples: no 10- or 12-bit line ends on a whole word
        dpx.bits = c.bits, dpx.packing = c.packing, dpx.padding = c.padding, dpx.user = c.user;
        dpx.offset = 2048 + c.user;
        dpx.save(path("in.dpx"));
        const std::string name = std::to_string(c.bits) + " bits, packing " + std::to_string(c.packing) + ", padding " +
                                 std::to_string(c.padding) + ", user data " + std::to_string(c.user);
        const Outcome result = run("--depth float " + bundle() + " " + path("in.dpx") + " " + path("out.exr"));
        ASSERT_EQ(result.exit_code, 0) << name << "\n" << result.output;
        const cv::Mat output = cv::imread(path("out.exr"), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(output.type(), CV_32FC3) << name;
        double error = 0;
        for (int y = 0; y < output.rows; ++y)
            for (int x = 0; x < output.cols; ++x)
                for (int c3 = 0; c3 < 3; ++c3)
                    error = std::max(error, std::abs(output.at<cv::Vec3f>(y, x)[2 - c3] - Dpx::value(x, y, c3)));
        EXPECT_LE(error, 1.0 / 255) << name;
    }
}

// DPX headers whose fields do not match the data, or that the decoder would trust to its harm: refused
// with the reason before the decoder opens them, never rendered as a picture of other bytes.
TEST_F(Renderer, DamagedDpxHeadersAreRefused)
{
    const struct {
        const char* name;
        Dpx dpx;
        std::size_t cut;  // bytes cut from the end of the file
        const char* reason;
    } cases[] = {
        {"user data past the end", Dpx{.user = 0x80000000}, 0, "2147483648 bytes of user data, past the end"},
        {"10 bits filled, cut", Dpx{.width = 48, .height = 32}, 300, "but the file holds"},
        {"12 bits filled, cut", Dpx{.width = 48, .height = 32, .bits = 12}, 600, "but the file holds"},
        {"padded lines, cut", Dpx{.width = 48, .height = 32, .padding = 40}, 100, "but the file holds"},
        {"samples in the headers", Dpx{.offset = 0}, 0, "start at byte 0, inside its 2048 bytes of headers"},
        {"undefined image offset", Dpx{.offset = 0xFFFFFFFF}, 0, "its image offset is undefined"},
        // 2048 + 1000 bytes are more than the file's 2336, though 1000 alone are not.
        {"user data past the end of the data", Dpx{.user = 1000}, 0, "1000 bytes of user data, past the end"},
        // The decoder reads a sample alone in the last word of a line as 0, and grey samples of a word in
        // the opposite order to RGB: a ramp 5, 33, 61 came back 61, 33, 5.
        {"RGBA, one sample in the last word", Dpx{.width = 37, .descriptor = 51}, 0,
         "lines of 148 10-bit samples end with one sample in their last word"},
        {"ABGR, one sample in the last word, method B", Dpx{.width = 37, .packing = 2, .descriptor = 52}, 0,
         "lines of 148 10-bit samples end with one sample in their last word"},
        {"grey 10 bits filled", Dpx{.width = 39, .descriptor = 6}, 0, "grey 10-bit samples are filled"},
        {"grey 10 bits filled, one sample in the last word", Dpx{.width = 37, .descriptor = 6}, 0,
         "grey 10-bit samples are filled"},
        {"red 10 bits filled, two samples in the last word", Dpx{.width = 38, .descriptor = 1}, 0,
         "grey 10-bit samples are filled"},
        {"7 bits", Dpx{.bits = 7}, 0, "7 bits a sample, which DPX does not know"},
        {"unknown packing", Dpx{.packing = 5}, 0, "the packing 5"},
        {"unknown descriptor", Dpx{.descriptor = 0}, 0, "unsupported descriptor 0"},
        {"CbYCrY", Dpx{.descriptor = 100}, 0, "YCbCr (descriptor 100), which is not supported"},
        {"CbYaCrYa", Dpx{.descriptor = 101}, 0, "YCbCr (descriptor 101), which is not supported"},
        {"CbYCr", Dpx{.descriptor = 102}, 0, "YCbCr (descriptor 102), which is not supported"},
        {"CbYCrA", Dpx{.descriptor = 103}, 0, "YCbCr (descriptor 103), which is not supported"},
        // The decoder reads samples as signed for any sign but 0, undefined (all ones) included.
        {"sign 1", Dpx{.sign = 1}, 0, "signed (sign 1)"},
        {"sign undefined", Dpx{.sign = 0xFFFFFFFF}, 0, "signed (sign 4294967295)"},
        {"sign 2", Dpx{.sign = 2}, 0, "signed (sign 2)"},
        {"sign top bit", Dpx{.sign = 0x80000000}, 0, "signed (sign 2147483648)"},
        // Packed lines start on a new 32-bit word: 39 samples take 52 bytes of 10 bits and 60 of 12, not
        // the 49 and 59 their bits fill.
        {"10 bits packed, cut", Dpx{.width = 13, .height = 32, .packing = 0}, 60, "but the file holds"},
        {"12 bits packed, cut", Dpx{.width = 13, .height = 32, .bits = 12, .packing = 0}, 20, "but the file holds"},
    };
    for (const auto& c : cases) {
        fs::remove(path("out.png"));
        std::vector<unsigned char> bytes = c.dpx.bytes();
        if (c.dpx.offset == 0 || c.dpx.offset == 0xFFFFFFFF)  // the samples are where they belong; not so the header
            bytes = Dpx{}.bytes(), std::memset(&bytes[808], c.dpx.offset ? 0xFF : 0, 4);
        bytes.resize(bytes.size() - c.cut);
        std::ofstream(path("in.dpx"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        expect_refused(run(bundle() + " " + path("in.dpx") + " " + path("out.png")), "in.dpx", c.reason, "out.png",
                       c.name);
    }
}

// The CRC of a PNG chunk's type and data.
std::uint32_t png_crc(const unsigned char* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = crc >> 1 ^ (crc & 1 ? 0xEDB88320 : 0);
    }
    return ~crc;
}

// Sets the height in a PNG's header, and the header's CRC.
void set_png_height(std::string& png, std::uint32_t height)
{
    for (int i = 0; i < 4; ++i)
        png[20 + std::size_t(i)] = char(height >> (24 - 8 * i));
    const std::uint32_t crc = png_crc(reinterpret_cast<const unsigned char*>(&png[12]), 17);
    for (int i = 0; i < 4; ++i)
        png[29 + std::size_t(i)] = char(crc >> (24 - 8 * i));
}

// A PNG that claims 16384 x 16384 8-bit RGB pixels and holds the first 64 rows (noise, stored without
// compression, so that no bound on its data refuses the claim): its rows end early.
void claimed_png(const std::string& file)
{
    cv::Mat rows(64, 16384, CV_8UC3);
    cv::randu(rows, 0, 255);
    ASSERT_TRUE(cv::imwrite(file, rows, {cv::IMWRITE_PNG_COMPRESSION, 0}));
    std::string png(std::istreambuf_iterator<char>(std::ifstream(file, std::ios::binary).rdbuf()), {});
    set_png_height(png, 16384);
    std::ofstream(file, std::ios::binary) << png;
}

// A PNG of a few bytes whose header claims `width` x `height` 8-bit RGB pixels, interlaced or not: its
// data holds 200 zeros.
void outsized_png(const std::string& file, std::uint32_t width, std::uint32_t height, bool interlaced = false)
{
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto chunk = [&](const char* type, std::vector<unsigned char> data) {
        const auto put32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                png.push_back(std::uint8_t(v >> (24 - 8 * i)));
        };
        put32(std::uint32_t(data.size()));
        data.insert(data.begin(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        put32(png_crc(data.data(), data.size()));
    };
    std::vector<unsigned char> header;
    for (std::uint32_t v : {width, height})
        for (int i = 0; i < 4; ++i)
            header.push_back(std::uint8_t(v >> (24 - 8 * i)));
    header.insert(header.end(), {8, 2, 0, 0, std::uint8_t(interlaced)});
    chunk("IHDR", header);
    chunk("IDAT", {0x78, 0xda, 0x63, 0x60, 0x18, 0x1e, 0x00, 0x00, 0x00, 0xc8, 0x00, 0x01});
    chunk("IEND", {});
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

// Files of a few hundred bytes whose headers claim a frame of a gigabyte: refused by their size, raw or
// compressed, before the frame is allocated. The peak memory of the refusal stays far below the frame's
// (1 GB for these).
TEST_F(Renderer, AClaimedFrameIsNotAllocatedBeforeItsRowsAreRead)
{
    constexpr std::uint32_t wide = 268435456;
    damaged_tiff(path("wide.tif"), 1, 1, wide, 1);
    damaged_tiff(path("wide_deflate.tif"), 8, 1, wide, 1);
    outsized_png(path("outsized.png"), 16384, 16384);
    outsized_png(path("interlaced.png"), 16384, 16384, true);  // decoded whole by the decoder
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"wide.tif", "declares 268435456 x 1 pixels of 8 bits, 805306368 bytes at least, but the file holds"},
        {"wide_deflate.tif", "declares 268435456 x 1 pixels of 8 bits, 780336 bytes at least as deflate data"},
        {"outsized.png", "declares 16384 x 16384 pixels of 8 bits, 780352 bytes at least as deflate data"},
        {"interlaced.png", "declares 16384 x 16384 pixels of 8 bits, 780352 bytes at least as deflate data"},
    };
    for (const auto& c : cases) {
        const Outcome result = run_command("/usr/bin/time -f 'peak %M kB' " + std::string(OFXRENDER) + " " + bundle() +
                                           " " + path(c.name) + " " + path("out.png"));
        EXPECT_EQ(result.exit_code, 4) << c.name << "\n" << result.output;
        EXPECT_NE(result.output.find("cannot read image " + path(c.name) + ": "), std::string::npos) << result.output;
        EXPECT_NE(result.output.find(c.reason), std::string::npos) << c.name << "\n" << result.output;
        const auto at = result.output.find("peak ");
        ASSERT_NE(at, std::string::npos) << result.output;
        EXPECT_LT(std::stol(result.output.substr(at + 5)), 512 * 1024) << c.name << ": kB at the peak";
    }
}

// LogLuv TIFF, what OpenCV writes for float colour: the decoder would give 8-bit values clipped at 1, so
// it is refused; the same floats in an uncompressed TIFF are read as they are.
TEST_F(Renderer, LogLuvTiffIsRefusedAndPlainFloatTiffRead)
{
    const cv::Mat input = gradient(CV_32FC3, 4.0);
    ASSERT_TRUE(cv::imwrite(path("logluv.tif"), input));
    Outcome result = run(bundle() + " " + path("logluv.tif") + " " + path("out.exr"));
    EXPECT_EQ(result.exit_code, 4) << result.output;
    EXPECT_NE(result.output.find("cannot read image " + path("logluv.tif") + ": LogLuv"), std::string::npos)
        << result.output;
    EXPECT_FALSE(fs::exists(path("out.exr")));

    ASSERT_TRUE(cv::imwrite(path("plain.tif"), input, {cv::IMWRITE_TIFF_COMPRESSION, 1}));
    result = run(bundle() + " " + path("plain.tif") + " " + path("out.exr"));
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_LE(cv::norm(cv::imread(path("out.exr"), cv::IMREAD_UNCHANGED), input, cv::NORM_INF), 1e-6);
}

// A TIFF whose samples-per-pixel entry lost its tag id to a flipped bit while it still lists a size for
// each of its samples: refused, where the decoder would fall back to one sample a pixel and read the
// samples as another picture. Classic TIFF and BigTIFF, 8-bit RGBA compressed, as the writer lays them out.
TEST_F(Renderer, ATiffListingASizeForSamplesItDoesNotHaveIsRefused)
{
    const int width = 24, height = 16;
    const std::vector<unsigned char> pixels(std::size_t(width) * height * 4, 0x80);
    const struct {
        const char* name;
        int bigtiff;
        std::string entry;  // tag 277, SHORT, count 1, value 4
    } cases[] = {
        {"classic.tif", 0, std::string("\x15\x01\x03\x00\x01\x00\x00\x00\x04\x00", 10)},
        {"big.tif", 1, std::string("\x15\x01\x03\x00\x01\x00\x00\x00\x00\x00\x00\x00\x04\x00", 14)},
    };
    for (const auto& c : cases) {
        OIIO::ImageSpec spec(width, height, 4, OIIO::TypeDesc::UINT8);
        spec.attribute("tiff:bigtiff", c.bigtiff);
        spec.attribute("compression", "zip");
        auto file = OIIO::ImageOutput::create(path(c.name));
        ASSERT_TRUE(file && file->open(path(c.name), spec) && file->write_image(OIIO::TypeDesc::UINT8, pixels.data()) &&
                    file->close());
        Outcome result = run(bundle() + " " + path(c.name) + " " + path("out.exr"));
        ASSERT_EQ(result.exit_code, 0) << c.name << ": the seed is not sound\n" << result.output;
        fs::remove(path("out.exr"));

        std::string bytes(std::istreambuf_iterator<char>(std::ifstream(path(c.name), std::ios::binary).rdbuf()), {});
        const auto at = bytes.find(c.entry);
        ASSERT_NE(at, std::string::npos) << c.name << ": no samples-per-pixel entry of 4";
        bytes[at + 1] = 0x7F;
        std::ofstream(path(c.name), std::ios::binary) << bytes;
        result = run(bundle() + " " + path(c.name) + " " + path("out.exr"));
        EXPECT_EQ(result.exit_code, 4) << c.name << "\n" << result.output;
        EXPECT_NE(result.output.find("cannot read image " + path(c.name) +
                                     ": the TIFF lists 4 sample sizes for 1 sample a pixel"),
                  std::string::npos)
            << c.name << "\n"
            << result.output;
        EXPECT_FALSE(fs::exists(path("out.exr"))) << c.name;
    }
}

// Tiled TIFF and EXR files, their last row and column of tiles cut short by the frame, read in full.
TEST_F(Renderer, TiledFilesAreRead)
{
    const int width = 40, height = 24;
    std::vector<float> pixels(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = float(i) / float(pixels.size());
    for (const char* name : {"tiled.tif", "tiled.exr"}) {
        OIIO::ImageSpec spec(width, height, 3, OIIO::TypeDesc::FLOAT);
        spec.tile_width = spec.tile_height = 16;
        auto file = OIIO::ImageOutput::create(path(name));
        ASSERT_TRUE(file && file->open(path(name), spec) && file->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) &&
                    file->close());
        const Outcome result = run(bundle() + " " + path(name) + " " + path("out.exr"));
        ASSERT_EQ(result.exit_code, 0) << name << "\n" << result.output;
        const cv::Mat output = cv::imread(path("out.exr"), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(output.type(), CV_32FC3) << name;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(output.at<cv::Vec3f>(y, x)[2 - c], pixels[(std::size_t(y) * width + x) * 3 + c])
                        << name << " " << x << "," << y << "," << c;
    }
}

// EXR colour comes from the channels R, G and B, whatever their layer: a file whose channels are others
// (one of them damaged, or no colour at all) is refused rather than read in their place.
TEST_F(Renderer, ExrColourComesFromChannelsRGB)
{
    const struct {
        std::vector<std::string> channels;
        bool read;
    } cases[] = {
        {{"R", "G", "B"}, true},      {{"beauty.R", "beauty.G", "beauty.B"}, true},
        {{"R", "G", "B", "A"}, true}, {{"R", "G", "Z"}, false},
        {{"X", "Y", "Z"}, false},     {{"R", "\x01", "B"}, false},
    };
    for (const auto& c : cases) {
        const int width = 4, height = 2, n = int(c.channels.size());
        OIIO::ImageSpec spec(width, height, n, OIIO::TypeDesc::FLOAT);
        spec.channelnames = c.channels;
        spec.alpha_channel = -1;
        std::vector<float> pixels(std::size_t(width) * height * std::size_t(n), 0.5f);
        auto file = OIIO::ImageOutput::create(path("in.exr"));
        ASSERT_TRUE(file && file->open(path("in.exr"), spec) &&
                    file->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) && file->close());
        const std::string name = c.channels[0] + " " + c.channels[1] + " " + c.channels[2];
        const Outcome result = run(bundle() + " " + path("in.exr") + " " + path("out.exr"));
        if (c.read) {
            EXPECT_EQ(result.exit_code, 0) << name << "\n" << result.output;
        } else {
            EXPECT_EQ(result.exit_code, 4) << name << "\n" << result.output;
            EXPECT_NE(result.output.find("are not R, G and B"), std::string::npos) << name << "\n" << result.output;
        }
        fs::remove(path("out.exr"));
    }
}

// Whether an EXR file holds half floats: the pixel type (1) of the first channel in its header.
bool exr_half(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string key("channels\0chlist\0", 16);
    const auto at = bytes.find(key);
    if (at == std::string::npos)
        return false;
    const auto name_end = bytes.find('\0', at + key.size() + 4);
    return bytes.at(name_end + 1) == 1;
}

TEST_F(Renderer, HalfExrStaysHalfUnlessAskedOtherwise)
{
    const cv::Mat input = gradient(CV_32FC4, 2.0);
    ASSERT_TRUE(cv::imwrite(path("in.exr"), input, {cv::IMWRITE_EXR_TYPE, cv::IMWRITE_EXR_TYPE_HALF}));
    ASSERT_TRUE(exr_half(path("in.exr")));
    Outcome result = run(bundle() + " " + path("in.exr") + " " + path("out.exr"));
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(exr_half(path("out.exr")));
    EXPECT_LE(cv::norm(cv::imread(path("out.exr"), cv::IMREAD_UNCHANGED), input, cv::NORM_INF), 2e-3);

    result = run("--depth float " + bundle() + " " + path("in.exr") + " " + path("out.exr"));
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_FALSE(exr_half(path("out.exr")));

    result = run("--depth 16 " + bundle() + " " + path("in.exr") + " " + path("out.png"));
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(cv::imread(path("out.png"), cv::IMREAD_UNCHANGED).type(), CV_16UC4);
}

// Grey stays one channel while the effect keeps it grey; a colour change makes it colour.
TEST_F(Renderer, GreyInputGivesGreyOutput)
{
    const cv::Mat input = gradient(CV_8UC1, 255);
    ASSERT_TRUE(cv::imwrite(path("in.png"), input));
    Outcome result = run("--set gain=0.5 " + bundle() + " " + path("in.png") + " " + path("out.png"));
    ASSERT_EQ(result.exit_code, 0) << result.output;
    const cv::Mat grey = cv::imread(path("out.png"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(grey.type(), CV_8UC1);
    cv::Mat expected;
    input.convertTo(expected, CV_8U, 0.5);
    EXPECT_LE(cv::norm(grey, expected, cv::NORM_INF), 1.0);

    result = run("--set gain=0.5 --set channels=Red " + bundle() + " " + path("in.png") + " " + path("out.png"));
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(cv::imread(path("out.png"), cv::IMREAD_UNCHANGED).type(), CV_8UC3);
}

// The output is checked before anything renders: a missing folder, a depth the format cannot hold, an
// alpha a format would lose.
TEST_F(Renderer, TheOutputIsCheckedFirst)
{
    cv::Mat see_through = gradient(CV_8UC4, 255);
    ASSERT_TRUE(cv::imwrite(path("in.png"), see_through));
    const std::string in = path("in.png");
    const struct {
        std::string arguments;
        int exit_code;
        std::string message;
    } cases[] = {
        {bundle() + " " + in + " " + path("missing/out.png"), 4, "no folder"},
        {"--depth half " + bundle() + " " + in + " " + path("out.png"), 4, "does not hold --depth half"},
        {"--depth 16 " + bundle() + " " + in + " " + path("out.jpg"), 4, "does not hold --depth 16"},
        {bundle() + " " + in + " " + path("out.jpg"), 4, "holds no alpha"},
        {"--depth 12 " + bundle() + " " + in + " " + path("out.png"), 1, "--depth takes half, float, 8 or 16"},
        {bundle() + " " + in + " " + folder_.string(), 4, "it is a folder"},
    };
    for (const auto& c : cases) {
        const Outcome result = run(c.arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << "\n" << result.output;
    }
    EXPECT_FALSE(fs::exists(path("out.png")));
    EXPECT_FALSE(fs::exists(path("out.jpg")));
}

// Straight colour (PNG) written to EXR is premultiplied by its alpha, and back; alpha 0 keeps its colour.
TEST_F(Renderer, PremultiplicationFollowsTheFormat)
{
    cv::Mat png(1, 3, CV_8UC4);
    png.at<cv::Vec4b>(0, 0) = {200, 100, 50, 255};
    png.at<cv::Vec4b>(0, 1) = {200, 100, 50, 51};
    png.at<cv::Vec4b>(0, 2) = {200, 100, 50, 0};
    ASSERT_TRUE(cv::imwrite(path("in.png"), png));
    Outcome result = run(bundle() + " " + path("in.png") + " " + path("out.exr"));
    ASSERT_EQ(result.exit_code, 0) << result.output;
    const cv::Mat exr = cv::imread(path("out.exr"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(exr.type(), CV_32FC4);
    for (int x = 0; x < 3; ++x) {
        const float alpha = png.at<cv::Vec4b>(0, x)[3] / 255.0f;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(exr.at<cv::Vec4f>(0, x)[c], png.at<cv::Vec4b>(0, x)[c] / 255.0f * (alpha ? alpha : 1.0f), 1e-6)
                << x << "," << c;
        EXPECT_NEAR(exr.at<cv::Vec4f>(0, x)[3], alpha, 1e-6);
    }

    result = run("--depth 8 " + bundle() + " " + path("out.exr") + " " + path("back.png"));
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_LE(cv::norm(cv::imread(path("back.png"), cv::IMREAD_UNCHANGED), png, cv::NORM_INF), 1.0);
}

std::string contents(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The names in a folder.
std::set<std::string> listing(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A disk that fills up while the output is written, made by a file size limit (which needs no privilege):
// the render fails with the encoder's reason and the file rendered before stays as it was, in every
// format; no temporary file is left behind.
TEST_F(Renderer, AFailedWriteLeavesTheOldOutputAsItWas)
{
    cv::Mat noise(96, 96, CV_8UC3);  // too random to compress below the limit
    cv::randu(noise, 0, 255);
    ASSERT_TRUE(cv::imwrite(path("in.png"), noise));
    constexpr int kLimitBlocks = 8;  // 4 KiB in blocks of 512 bytes (8 KiB where a shell counts 1024)
    for (const char* name : {"out.png", "out.jpg", "out.tif", "out.exr", "out.dpx"}) {
        const std::string out = path(name);
        const Outcome before = run(bundle() + " " + path("in.png") + " " + out);
        ASSERT_EQ(before.exit_code, 0) << name << "\n" << before.output;
        ASSERT_GT(fs::file_size(out), 1024u * kLimitBlocks) << name << ": the output is too small";
        const std::string old = contents(out);
        const auto files = listing(folder_);

        // A file size limit stops the write with "file too large" once SIGXFSZ is ignored.
        const std::string limited =
            "sh -c 'ulimit -f " + std::to_string(kLimitBlocks) + " && trap \"\" XFSZ && exec \"$0\" \"$@\"' ";
        const Outcome probe = run_command(limited + "dd if=/dev/zero of=" + path("probe") + " bs=1024 count=64");
        const bool limit_holds = fs::exists(path("probe")) && fs::file_size(path("probe")) < 64 * 1024;
        fs::remove(path("probe"));
        if (!limit_holds)
            GTEST_SKIP() << "this environment sets no file size limit: " << probe.output;

        const Outcome result =
            run_command(limited + OFXRENDER + " --set gain=0.5 " + bundle() + " " + path("in.png") + " " + out);
        EXPECT_EQ(result.exit_code, 4) << name << "\n" << result.output;
        EXPECT_NE(result.output.find("cannot write " + out + ": "), std::string::npos) << result.output;
        EXPECT_TRUE(contents(out) == old) << name << ": the old output was changed";
        EXPECT_EQ(listing(folder_), files) << name << ": files were left behind or removed";
        fs::remove(out);
    }
}

// A render whose effect reports an error (here out of memory) writes nothing and leaves an earlier output.
TEST_F(Renderer, AFailedRenderWritesNothing)
{
    ASSERT_TRUE(cv::imwrite(path("in.png"), gradient(CV_8UC3, 255)));
    for (const bool earlier : {false, true}) {
        if (earlier)
            std::ofstream(path("out.png")) << "earlier";
        const Outcome result = run(c_effect("fail") + path("in.png") + " " + path("out.png"));
        EXPECT_EQ(result.exit_code, 5) << result.output;
        EXPECT_NE(result.output.find("out of memory"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("nothing was written"), std::string::npos) << result.output;
        EXPECT_EQ(fs::exists(path("out.png")) ? contents(path("out.png")) : "none", earlier ? "earlier" : "none");
    }
}

// ---------------------------------------------------------------------------------------------------
// What INPUT names: anything but a file is refused for what it is, before it is opened.

class RendererInput : public Renderer {};

TEST_F(RendererInput, AnythingButAFileIsRefusedForWhatItIs)
{
    ASSERT_EQ(mkfifo(path("pipe.png").c_str(), 0600), 0);
    fs::create_symlink(path("pipe.png"), path("link.png"));
    fs::create_directory(path("folder.png"));
    const struct {
        std::string input;
        std::string reason;
    } cases[] = {
        {path("folder.png"), "it is a folder"},
        {path("pipe.png"), "it is a FIFO"},  // never opened: no writer would ever come
        {path("link.png"), "it is a FIFO"},
        {"/dev/null", "it is a device"},
        {path("missing.png"), "no such file"},
        {path("missing.png/in.png"), "no such file"},
        {path("folder.png/../pipe.png/in.png"), "Not a directory"},
    };
    for (const auto& c : cases) {
        const Outcome result = run_command("timeout 20 " + std::string(OFXRENDER) + " " + bundle() + " " + c.input +
                                           " " + path("out.png"));
        EXPECT_EQ(result.exit_code, 4) << c.input << "\n" << result.output;
        EXPECT_NE(result.output.find("cannot read image " + c.input + ": " + c.reason + "\n"), std::string::npos)
            << c.input << "\n"
            << result.output;
    }
    EXPECT_FALSE(fs::exists(path("out.png")));
}

// ---------------------------------------------------------------------------------------------------
// Memory that runs out, made by an address-space limit: the message names the frame, never just the
// allocator's exception.

class RendererMemory : public Renderer {};

TEST_F(RendererMemory, AFrameThatDoesNotFitIsNamedWithItsSize)
{
    // 1 GiB of address space, small thread stacks and one malloc arena: the libraries and a small frame
    // fit in about half of it on any number of cores.
    const std::string limited = "sh -c 'ulimit -s 1024 && ulimit -v 1048576 && MALLOC_ARENA_MAX=1 exec timeout 60 "
                                "\"$0\" \"$@\"' " OFXRENDER " " +
                                c_effect("invert.float");
    ASSERT_TRUE(cv::imwrite(path("small.png"), gradient(CV_8UC4, 255)));
    const Outcome control = run_command(limited + path("small.png") + " " + path("out.png"));
    if (control.exit_code != 0)
        GTEST_SKIP() << "the renderer needs more than the limit here: " << control.output;
    fs::remove(path("out.png"));

    // A header that declares a 1 GiB frame with its first rows present (the frame is taken once they are
    // read; the rest are never reached), and a 96 MiB frame of bytes that the effect takes as floats: its
    // copy and output are four times as large.
    claimed_png(path("huge.png"));
    ASSERT_TRUE(cv::imwrite(path("large.png"), cv::Mat(4096, 6144, CV_8UC4, cv::Scalar(10, 20, 30, 255))));
    const struct {
        std::string input;
        int exit_code;
        std::string message;
    } cases[] = {
        {path("huge.png"), 4,
         "cannot read image " + path("huge.png") +
             ": the frame (16384 x 16384, 1073741824 bytes) did not fit in memory\n"},
        {path("large.png"), 5,
         "the frame (6144 x 4096, 100663296 bytes) did not fit in memory with the copies its render needs; nothing "
         "was written\n"},
    };
    for (const auto& c : cases) {
        const Outcome result = run_command(limited + c.input + " " + path("out.png"));
        EXPECT_EQ(result.exit_code, c.exit_code) << c.input << "\n" << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.input << "\n" << result.output;
        EXPECT_FALSE(fs::exists(path("out.png"))) << c.input;
    }
}

// ---------------------------------------------------------------------------------------------------
// The temporary file an output is written to before it replaces the output.

// Runs of the renderer in the background, caught while they write their output.
class RendererTemporaryFile : public Renderer {
protected:
    // A stopped run, killed when it is not ended otherwise.
    struct StoppedRun {
        pid_t pid = -1;
        std::string temporary;  // the file it writes, in the test's folder

        StoppedRun(pid_t pid, std::string temporary) : pid(pid), temporary(std::move(temporary)) {}
        StoppedRun(StoppedRun&& other) noexcept : pid(std::exchange(other.pid, -1)), temporary(other.temporary) {}
        ~StoppedRun()
        {
            if (pid > 0)
                end(SIGKILL);
        }

        // Sends `signal` to the process, or to its thread `thread`, and lets the run go on: how it ended, as
        // waitpid tells.
        int end(int signal, pid_t thread = 0)
        {
            if (thread > 0)
                syscall(SYS_tgkill, pid, thread, signal);
            else
                kill(pid, signal);
            kill(pid, SIGCONT);
            int status = 0;
            waitpid(std::exchange(pid, -1), &status, 0);
            return status;
        }

        // A thread of the run other than its first, which writes the output, that takes `signal` (the
        // libraries' pools block every signal on some of theirs); 0 when it has none.
        pid_t other_thread(int signal) const
        {
            for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
                const pid_t tid = std::stoi(entry.path().filename().string());
                std::ifstream status(entry.path() / "status");
                std::string line;
                while (tid != pid && std::getline(status, line))
                    if (line.rfind("SigBlk:", 0) == 0 &&
                        !(std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1))
                        return tid;
            }
            return 0;
        }
    };

    // Starts a run rendering `input` to `output`, its signals acting as they would by default, core dumps
    // off and files limited to `file_size` bytes.
    pid_t start(const std::string& input, const std::string& output, rlim_t file_size = RLIM_INFINITY) const
    {
        const std::vector<std::string> arguments{OFXRENDER, bundle(), input, output};
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const rlimit no_core{0, 0}, size{file_size, file_size};
            setrlimit(RLIMIT_CORE, &no_core);
            setrlimit(RLIMIT_FSIZE, &size);
            for (const int signal : kEndingSignals)
                std::signal(signal, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }

    static constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGXFSZ,
                                             SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2};

    // A run rendering `input` to `output`, stopped while its temporary file exists. Core dumps are off
    // and the signals it is sent act as they would by default.
    StoppedRun stopped_while_writing(const std::string& input, const std::string& output) const
    {
        for (int attempt = 0; attempt < 20; ++attempt) {  // a loaded machine may miss the short window
            const auto before = listing(folder_);
            const pid_t pid = start(input, output);
            if (const std::string temporary = stop_once_written(pid, before); !temporary.empty())
                return {pid, temporary};
        }
        ADD_FAILURE() << "no run was caught while writing " << output;
        return {-1, ""};
    }

    // Stops run `pid` once a hidden file that `before` does not list appears, and gives its name while
    // the run is stopped with it; "" when the run ended first (it is then reaped).
    std::string stop_once_written(pid_t pid, const std::set<std::string>& before) const
    {
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            for (const auto& name : listing(folder_)) {
                if (name[0] != '.' || before.count(name))
                    continue;
                kill(pid, SIGSTOP);
                waitpid(pid, &status, WUNTRACED);
                if (!WIFSTOPPED(status))
                    return "";
                if (fs::exists(folder_ / name))
                    return name;
                kill(pid, SIGCONT);
                waitpid(pid, &status, 0);
                return "";
            }
            // The write lasts far longer than this; a busy loop would take a core from the run it waits for.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return "";
    }

    // A frame that takes a while to write: float noise, which compresses badly.
    void write_input(const std::string& name) const
    {
        cv::Mat noise(512, 512, CV_32FC4);
        cv::randu(noise, 0.0f, 1.0f);
        ASSERT_TRUE(cv::imwrite(path(name), noise));
    }
};

// Any legal name is written, up to the folder's longest, though the temporary name beside it carries more;
// one byte more is refused with the system's reason. Nothing is left behind either way.
TEST_F(RendererTemporaryFile, OutputNamesUpToTheLongestAreWritten)
{
    ASSERT_TRUE(cv::imwrite(path("in.png"), gradient(CV_8UC3, 255)));
    const std::size_t longest = std::size_t(pathconf(folder_.c_str(), _PC_NAME_MAX));
    ASSERT_GE(longest, 255u);
    for (const std::size_t size : {std::size_t(246), std::size_t(250), longest, longest + 1}) {
        const std::string name = std::string(size - 4, 'n') + ".png";
        const Outcome result = run(bundle() + " " + path("in.png") + " " + path(name));
        const auto files = listing(folder_);
        if (size <= longest) {
            EXPECT_EQ(result.exit_code, 0) << size << "\n" << result.output;
            EXPECT_EQ(cv::norm(cv::imread(path(name), cv::IMREAD_UNCHANGED), gradient(CV_8UC3, 255), cv::NORM_INF), 0.0)
                << size;
            EXPECT_EQ(files, (std::set<std::string>{"in.png", name})) << size;
            fs::remove(path(name));
        } else {
            EXPECT_EQ(result.exit_code, 4) << size << "\n" << result.output;
            EXPECT_NE(result.output.find("cannot write " + path(name) + ": File name too long\n"), std::string::npos)
                << result.output;
            EXPECT_EQ(files, std::set<std::string>{"in.png"}) << size;
        }
    }
}

// A run ended by a signal it can catch removes its temporary file and ends by that signal; the earlier
// output stays as it was. The signal is sent to the process, which the kernel hands to any thread, and to
// a thread other than the one that writes the file, which passes it on to the writer.
TEST_F(RendererTemporaryFile, ASignalThatEndsTheRunRemovesItsTemporaryFile)
{
    write_input("in.exr");
    std::ofstream(path("out.exr")) << "earlier";
    const auto files = listing(folder_);
    for (const int signal : kEndingSignals)
        for (const bool to_other_thread : {false, true}) {
            const std::string name = std::string(strsignal(signal)) + (to_other_thread ? " to another thread" : "");
            StoppedRun run = stopped_while_writing(path("in.exr"), path("out.exr"));
            ASSERT_GT(run.pid, 0);
            const pid_t thread = to_other_thread ? run.other_thread(signal) : 0;
            ASSERT_TRUE(!to_other_thread || thread > 0) << name << ": no thread but the writer takes the signal";
            const int status = run.end(signal, thread);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << name << ": status " << status;
            EXPECT_EQ(listing(folder_), files) << name << ": " << run.temporary << " was left";
            EXPECT_TRUE(contents(path("out.exr")) == "earlier") << name << ": the output was replaced";
        }
}

// A write past the file size limit ends the run by SIGXFSZ, as it would without the renderer's handler,
// and the temporary file it was writing is removed; the earlier output stays as it was.
TEST_F(RendererTemporaryFile, AWritePastTheFileSizeLimitRemovesItsTemporaryFile)
{
    write_input("in.exr");
    std::ofstream(path("out.exr")) << "earlier";
    const auto files = listing(folder_);
    const pid_t pid = start(path("in.exr"), path("out.exr"), 64 * 1024);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    EXPECT_EQ(listing(folder_), files);
    EXPECT_TRUE(contents(path("out.exr")) == "earlier") << "the output was replaced";
}

// What a killed run leaves is removed by the next run for the same output; the file of a run that is still
// alive, and what a killed run left for another output, stay.
TEST_F(RendererTemporaryFile, ALaterRunRemovesOnlyTheLeftoversOfDeadRunsForItsOutput)
{
    write_input("in.exr");
    StoppedRun killed = stopped_while_writing(path("in.exr"), path("out.exr"));
    StoppedRun alive = stopped_while_writing(path("in.exr"), path("out.exr"));
    StoppedRun other = stopped_while_writing(path("in.exr"), path("other.exr"));
    ASSERT_TRUE(killed.pid > 0 && alive.pid > 0 && other.pid > 0);
    killed.end(SIGKILL);
    other.end(SIGKILL);
    ASSERT_TRUE(fs::exists(path(killed.temporary)) && fs::exists(path(other.temporary)));

    const Outcome result = run(bundle() + " " + path("in.exr") + " " + path("out.exr"));
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(listing(folder_), (std::set<std::string>{"in.exr", "out.exr", alive.temporary, other.temporary}));
}

// ---------------------------------------------------------------------------------------------------
// Messages the effect sends while its instance is made: printed, and the render alone decides the exit.

class RendererMessages : public Renderer {};

TEST_F(RendererMessages, AnErrorSentWhileTheInstanceIsMadeIsPrintedAndTheFrameWritten)
{
    const cv::Mat input = gradient(CV_8UC4, 255);
    ASSERT_TRUE(cv::imwrite(path("in.png"), input));
    const Outcome result = run(c_effect("notice") + path("in.png") + " " + path("out.png"));
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("ofxrender: OfxMessageError from the effect: its list could not be read"),
              std::string::npos)
        << result.output;
    const cv::Mat output = cv::imread(path("out.png"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(output.type(), CV_8UC4);
    cv::Mat expected = input.clone();
    for (int y = 0; y < input.rows; ++y)
        for (int x = 0; x < input.cols * 4; ++x)
            if (x % 4 != 3)
                expected.ptr<uchar>(y)[x] = uchar(255 - input.ptr<uchar>(y)[x]);
    EXPECT_EQ(cv::norm(output, expected, cv::NORM_INF), 0.0);
}

// ---------------------------------------------------------------------------------------------------
// Cineon headers, checked before the decoder trusts them.

// A Cineon file's header fields and data, in either byte order: `channels` channels of `width` x
// `height` pixels of `bits` bits, packed as `packing` says (0 packed from the low bits of each 32-bit
// word up, a line starting a new word; 5 and 6 three 10-bit samples a word from the top bits or the
// bottom), at byte 2048 or `offset`. Sample (x, y, c) is (x * 3 + y * 5 + c * 7) * 7 % 256 scaled to its
// bits. `first_bits`, `first_width` and the declared sizes give the header other values than the data's.
struct Cineon {
    std::uint32_t width = 12, height = 6;
    int channels = 3, bits = 10, packing = 5;
    bool big_endian = true;
    std::uint32_t offset = 2048, user = 0, padding = 0;
    int sign = 0, interleave = 0, orientation = 0, first_bits = -1;
    std::uint32_t first_width = 0;                          // the first channel's pixels a line when not 0
    std::uint32_t declared_width = 0, declared_height = 0;  // every channel's size when not 0

    std::vector<unsigned char> bytes() const
    {
        std::vector<unsigned char> b(2048);
        const auto put = [&](std::vector<unsigned char>& to, std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                to[at + std::size_t(i)] = std::uint8_t(v >> (big_endian ? 24 - 8 * i : 8 * i));
        };
        put(b, 0, 0x802A5FD7), put(b, 4, offset), put(b, 8, 1024), put(b, 12, 1024), put(b, 16, user);
        std::memcpy(&b[24], "V4.5", 4);
        b[192] = std::uint8_t(orientation), b[193] = std::uint8_t(channels);
        for (int c = 0; c < channels; ++c) {
            const std::size_t at = 196 + 28 * std::size_t(c);
            b[at + 1] = std::uint8_t(c + 1);  // printing density red, green, blue
            b[at + 2] = std::uint8_t(c == 0 && first_bits >= 0 ? first_bits : bits);
            put(b, at + 4, c == 0 && first_width ? first_width : declared_width ? declared_width : width);
            put(b, at + 8, declared_height ? declared_height : height);
        }
        b[680] = std::uint8_t(interleave), b[681] = std::uint8_t(packing), b[682] = std::uint8_t(sign);
        put(b, 684, padding);
        b.resize(std::max<std::size_t>(offset, 2048));  // an offset inside the headers is the header's only
        const std::uint32_t top = std::uint32_t((std::uint64_t(1) << bits) - 1);
        for (int y = 0; y < int(height); ++y) {
            std::vector<std::uint32_t> samples;
            for (int x = 0; x < int(width); ++x)
                for (int c = 0; c < channels; ++c)
                    samples.push_back(std::uint32_t(std::lround(Dpx::value(x, y, c) * top)));
            if (bits == 8 || bits == 16 || bits == 32) {
                for (auto v : samples)
                    for (int i = bits / 8 - 1; i >= 0; --i)
                        b.push_back(std::uint8_t(v >> (big_endian ? 8 * i : 8 * (bits / 8 - 1 - i))));
                continue;
            }
            for (auto word : sample_words(samples, bits, packing != 0, packing == 5 ? 2 : 0)) {
                b.resize(b.size() + 4);
                put(b, b.size() - 4, word);
            }
        }
        return b;
    }
    void save(const std::string& file, std::size_t cut = 0) const
    {
        std::vector<unsigned char> data = bytes();
        data.resize(data.size() - cut);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
};

class RendererCineon : public Renderer {};

// Cineon files of every bit depth and packing the decoder reads, in both byte orders, with user data
// before the samples: read as laid out.
TEST_F(RendererCineon, FilesAreReadAsLaidOut)
{
    const struct {
        const char* name;
        Cineon cineon;
    } cases[] = {
        {"8 bits, big-endian", Cineon{.bits = 8, .packing = 0}},
        {"8 bits, little-endian", Cineon{.bits = 8, .packing = 0, .big_endian = false}},
        {"10 bits filled from the top", Cineon{}},
        {"10 bits filled from the top, little-endian", Cineon{.big_endian = false}},
        {"10 bits filled from the bottom", Cineon{.packing = 6}},
        {"10 bits packed", Cineon{.width = 13, .packing = 0}},
        {"12 bits packed, little-endian", Cineon{.width = 13, .bits = 12, .packing = 0, .big_endian = false}},
        {"16 bits", Cineon{.bits = 16, .packing = 0}},
        {"32 bits, little-endian", Cineon{.bits = 32, .packing = 0, .big_endian = false}},
        {"10 bits grey", Cineon{.width = 15, .channels = 1}},
        {"10 bits grey, two samples in the last word", Cineon{.width = 14, .channels = 1}},
        {"user data", Cineon{.offset = 2048 + 300, .user = 300}},
        {"undefined padding", Cineon{.padding = 0xFFFFFFFF}},
    };
    for (const auto& c : cases) {
        c.cineon.save(path("in.cin"));
        const Outcome result = run("--depth float " + bundle() + " " + path("in.cin") + " " + path("out.exr"));
        ASSERT_EQ(result.exit_code, 0) << c.name << "\n" << result.output;
        const cv::Mat output = cv::imread(path("out.exr"), cv::IMREAD_UNCHANGED);
        const int channels = c.cineon.channels;
        ASSERT_EQ(output.type(), CV_32FC(channels)) << c.name;
        ASSERT_EQ(output.cols, int(c.cineon.width)) << c.name;
        double error = 0;
        for (int y = 0; y < output.rows; ++y)
            for (int x = 0; x < output.cols; ++x)
                for (int ch = 0; ch < channels; ++ch)
                    error = std::max(
                        error, std::abs(output.ptr<float>(y)[x * channels + channels - 1 - ch] - Dpx::value(x, y, ch)));
        EXPECT_LE(error, 1.0 / 255) << c.name;
    }
}

// Cineon headers whose fields do not match the data, or that the decoder would trust to its harm (an
// assertion that stops the process, gigabytes of user data, other bytes read as samples): refused with
// the reason before the decoder opens them.
TEST_F(RendererCineon, DamagedHeadersAreRefused)
{
    const struct {
        const char* name;
        Cineon cineon;
        std::size_t cut;  // bytes cut from the end of the file
        const char* reason;
    } cases[] = {
        {"headers cut", Cineon{}, 1312, "its headers are cut short (1024 of 2048 bytes)"},
        {"user data past the end", Cineon{.user = 0x7FFFFFFF}, 0, "2147483647 bytes of user data, past the end"},
        {"user data past the end, little-endian", Cineon{.big_endian = false, .user = 5000}, 0,
         "5000 bytes of user data, past the end"},
        // 2048 + 1000 bytes are more than the file's 2336, though 1000 alone are not.
        {"user data past the end of the data", Cineon{.user = 1000}, 0, "1000 bytes of user data, past the end"},
        {"samples in the headers", Cineon{.offset = 1024}, 0, "start at byte 1024, inside its 2048 bytes of headers"},
        {"1 bit", Cineon{.bits = 1, .packing = 0}, 0, "1 bits a sample, which is not supported"},
        {"2 bits", Cineon{.bits = 2, .packing = 0}, 0, "2 bits a sample, which is not supported"},
        {"4 bits", Cineon{.bits = 4, .packing = 0}, 0, "4 bits a sample, which is not supported"},
        {"6 bits", Cineon{.bits = 6, .packing = 0}, 0, "6 bits a sample, which is not supported"},
        {"first channel of 0 bits", Cineon{.first_bits = 0}, 0, "differ in bits a sample (0 and 10)"},
        {"channels of other sizes", Cineon{.first_width = 20}, 0, "differ in size"},
        {"no channels", Cineon{.channels = 0}, 0, "0 channels, where Cineon keeps 1 to 8"},
        {"unknown packing", Cineon{.packing = 3}, 0, "the packing 3 for 10 bits a sample"},
        {"12 bits filled", Cineon{.bits = 12, .packing = 5}, 0, "the packing 5 for 12 bits a sample"},
        {"8 bits in words", Cineon{.bits = 8, .packing = 3}, 0, "the packing 3 for 8 bits a sample"},
        {"signed", Cineon{.sign = 1}, 0, "signed (sign 1)"},
        {"padded lines", Cineon{.padding = 8}, 0, "padded (8 bytes)"},
        {"interleaved by line", Cineon{.interleave = 1}, 0, "not interleaved by pixel (interleave 1)"},
        {"turned", Cineon{.orientation = 4}, 0, "orientation 4 turns the picture"},
        {"one sample in the last word", Cineon{.width = 13, .channels = 1}, 0,
         "lines of 13 10-bit samples end with one sample in their last word"},
        // Lines of 36 10-bit samples take 48 bytes filled, 45 packed; 8-bit samples one byte each.
        {"10 bits filled, cut", Cineon{.height = 32}, 40, "declares 12 x 32 pixels of 10 bits, 3584 bytes"},
        {"10 bits filled, little-endian, cut", Cineon{.height = 32, .big_endian = false}, 40, "3584 bytes"},
        {"10 bits packed, cut", Cineon{.width = 13, .height = 32, .packing = 0}, 60, "but the file holds"},
        {"8 bits, cut", Cineon{.bits = 8, .packing = 0}, 1, "declares 12 x 6 pixels of 8 bits, 2264 bytes"},
        {"wider", Cineon{.declared_width = 13}, 0, "declares 13 x 6 pixels of 10 bits, 2360 bytes"},
        {"taller", Cineon{.declared_height = 7}, 0, "declares 12 x 7 pixels of 10 bits, 2384 bytes"},
    };
    for (const auto& c : cases) {
        fs::remove(path("out.png"));
        c.cineon.save(path("in.cin"), c.cut);
        expect_refused(run(bundle() + " " + path("in.cin") + " " + path("out.png")), "in.cin", c.reason, "out.png",
                       c.name);
    }
}

// ---------------------------------------------------------------------------------------------------
// TIFF whose directory comes after the image data, as most writers lay it out.

// An uncompressed 8-bit RGB TIFF of 8 x 4 pixels (a ramp) in one strip, classic or BigTIFF, its directory
// the last bytes of the file; the samples-per-pixel entry's tag is `samples_tag`.
void tiff_directory_last(const std::string& file, bool bigtiff, std::uint16_t samples_tag)
{
    const std::uint32_t width = 8, height = 4, strip_bytes = width * height * 3;
    Bytes b;
    b.data = {'I', 'I'};
    const std::uint64_t strip = bigtiff ? 16 : 8;
    const std::uint64_t sizes = strip + strip_bytes;  // classic TIFF keeps the three sizes outside the entry
    const std::uint64_t directory = sizes + (bigtiff ? 0 : 6);
    if (bigtiff)
        b.put<std::uint16_t>(43), b.put<std::uint16_t>(8), b.put<std::uint16_t>(0), b.put(directory);
    else
        b.put<std::uint16_t>(42), b.put(std::uint32_t(directory));
    for (std::uint32_t i = 0; i < strip_bytes; ++i)
        b.data.push_back(static_cast<unsigned char>(i * 7));
    if (!bigtiff)
        for (int i = 0; i < 3; ++i)
            b.put<std::uint16_t>(8);
    const struct {
        std::uint16_t tag, type;
        std::uint64_t count, value;
    } tags[] = {{256, 4, 1, width},
                {257, 4, 1, height},
                {258, 3, 3, bigtiff ? 0x0000000800080008 : sizes},  // BigTIFF keeps the sizes in the entry
                {259, 3, 1, 1},
                {262, 3, 1, 2},
                {273, 4, 1, strip},
                {samples_tag, 3, 1, 3},
                {278, 4, 1, height},
                {279, 4, 1, strip_bytes},
                {284, 3, 1, 1}};
    if (bigtiff)
        b.put<std::uint64_t>(std::size(tags));
    else
        b.put<std::uint16_t>(std::size(tags));
    for (const auto& t : tags) {
        b.put(t.tag), b.put(t.type);
        if (bigtiff)
            b.put(t.count), b.put(t.value);
        else
            b.put(std::uint32_t(t.count)), b.put(std::uint32_t(t.value));
    }
    if (bigtiff)
        b.put<std::uint64_t>(0);
    else
        b.put<std::uint32_t>(0);
    b.save(file);
}

// The directory's entries end where the file does: a sound file is read, and one whose samples-per-pixel
// entry lost its tag while it lists three sample sizes is refused, in classic TIFF and BigTIFF.
TEST_F(Renderer, ATiffWhoseDirectoryComesLastIsChecked)
{
    for (const bool bigtiff : {false, true}) {
        const std::string name = bigtiff ? "BigTIFF" : "classic TIFF";
        tiff_directory_last(path("sound.tif"), bigtiff, 277);
        Outcome result = run(bundle() + " " + path("sound.tif") + " " + path("out.png"));
        ASSERT_EQ(result.exit_code, 0) << name << "\n" << result.output;
        const cv::Mat output = cv::imread(path("out.png"), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(output.type(), CV_8UC3) << name;
        for (int i = 0; i < 8 * 4 * 3; ++i)
            ASSERT_EQ(output.at<cv::Vec3b>(i / 24, i % 24 / 3)[2 - i % 3], std::uint8_t(i * 7)) << name << " " << i;
        fs::remove(path("out.png"));

        tiff_directory_last(path("damaged.tif"), bigtiff, 0x7F15);
        result = run(bundle() + " " + path("damaged.tif") + " " + path("out.png"));
        EXPECT_EQ(result.exit_code, 4) << name << "\n" << result.output;
        EXPECT_NE(result.output.find("cannot read image " + path("damaged.tif") +
                                     ": the TIFF lists 3 sample sizes for 1 sample a pixel"),
                  std::string::npos)
            << name << "\n"
            << result.output;
        EXPECT_FALSE(fs::exists(path("out.png"))) << name;
    }
}

// ---------------------------------------------------------------------------------------------------
// Files whose size fields claim more than their data can encode: refused before anything of the frame's
// size is taken, by the decoder or the renderer.

class RendererClaims : public Renderer {
protected:
    // A ramp of `width` x `height` pixels of `channels` channels written by OpenImageIO as `spec` is set
    // up; the file's bytes.
    std::string written(const std::string& name, int width, int height, int channels, OIIO::TypeDesc type,
                        const std::function<void(OIIO::ImageSpec&)>& setup)
    {
        OIIO::ImageSpec spec(width, height, channels, type);
        setup(spec);
        std::vector<float> pixels(std::size_t(width) * std::size_t(height) * std::size_t(channels));
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = float(i % 97) / 97.0f;
        auto file = OIIO::ImageOutput::create(path(name));
        EXPECT_TRUE(file && file->open(path(name), spec) && file->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) &&
                    file->close())
            << name;
        return std::string(std::istreambuf_iterator<char>(std::ifstream(path(name), std::ios::binary).rdbuf()), {});
    }

    Outcome render_measured(const std::string& name)
    {
        return run_command("/usr/bin/time -f 'peak %M kB' " + std::string(OFXRENDER) + " " + bundle() + " '" +
                           path(name) + "' " + path("out.png"));
    }
};

// Sets the value of the first-directory entry `tag` of a little-endian TIFF, classic or BigTIFF; a SHORT
// entry becomes a LONG for a value past 65535.
// The `bytes` bytes at `at` of a little-endian file as one number.
std::uint64_t little_endian(const std::string& file, std::size_t at, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint64_t(std::uint8_t(file[at + std::size_t(i)])) << (8 * i);
    return v;
}

void set_tiff_field(std::string& tiff, std::uint16_t tag, std::uint64_t value)
{
    const auto number = [&](std::size_t at, int bytes) { return little_endian(tiff, at, bytes); };
    const bool big = number(2, 2) == 43;
    const int offset_bytes = big ? 8 : 4, count_bytes = big ? 8 : 2, entry_bytes = big ? 20 : 12;
    const std::size_t directory = number(big ? 8 : 4, offset_bytes);
    for (std::uint64_t i = 0; i < number(directory, count_bytes); ++i) {
        const std::size_t at = directory + std::size_t(count_bytes) + i * std::size_t(entry_bytes);
        if (number(at, 2) != tag)
            continue;
        if (number(at + 2, 2) == 3 && value > 0xFFFF)
            tiff[at + 2] = 4;
        const int bytes = number(at + 2, 2) == 3 ? 2 : number(at + 2, 2) == 16 ? 8 : 4;
        for (int b = 0; b < bytes; ++b)
            tiff[at + 4 + std::size_t(offset_bytes) + std::size_t(b)] = char(value >> (8 * b));
        return;
    }
    ADD_FAILURE() << "no TIFF tag " << tag;
}

// Sets the largest x and y of an EXR's data window.
void set_exr_window(std::string& exr, std::int32_t x_max, std::int32_t y_max)
{
    const auto at = exr.find(std::string("dataWindow\0box2i\0", 17));
    ASSERT_NE(at, std::string::npos);
    std::memcpy(&exr[at + 17 + 4 + 8], &x_max, 4);
    std::memcpy(&exr[at + 17 + 4 + 12], &y_max, 4);
}

// Sets the size field of the EXR header attribute `name`.
void set_exr_attribute_size(std::string& exr, const std::string& name, std::int32_t size)
{
    const auto at = exr.find(name + '\0', 8);
    ASSERT_NE(at, std::string::npos) << name;
    const auto type_end = exr.find('\0', at + name.size() + 1);
    std::memcpy(&exr[type_end + 1], &size, 4);
}

// Sets the height and width in a JPEG's frame header.
void set_jpeg_size(std::string& jpeg, std::uint16_t width, std::uint16_t height)
{
    for (std::size_t at = 2; at + 9 < jpeg.size();) {
        const auto marker = std::uint8_t(jpeg[at + 1]);
        if (marker == 0xC0 || marker == 0xC2) {
            jpeg[at + 5] = char(height >> 8), jpeg[at + 6] = char(height);
            jpeg[at + 7] = char(width >> 8), jpeg[at + 8] = char(width);
            return;
        }
        at += 2 + (std::size_t(std::uint8_t(jpeg[at + 2])) << 8 | std::uint8_t(jpeg[at + 3]));
    }
    ADD_FAILURE() << "no JPEG frame header";
}

// Files a renderer reads (a ramp written by the decoder's library, sound, most of them a few rows of the
// width they claim), their size fields then set to claim a frame of gigabytes, rows of 4 GiB or a data
// window wider than the rows: refused with the sizes, peak memory far below the claim. The decoder
// crashed on the 4 GiB rows, read the small files' few rows into a frame of gigabytes before failing,
// and rendered the wide EXR window as black.
TEST_F(RendererClaims, AClaimTheFilesDataCannotEncodeIsRefusedBeforeTheFrameIsTaken)
{
    const auto compressed = [](const char* method) {
        return [method](OIIO::ImageSpec& spec) { spec.attribute("compression", method); };
    };
    const auto tiled = [](OIIO::ImageSpec& spec) {
        spec.attribute("compression", "zip");
        spec.tile_width = spec.tile_height = 64;
    };
    const auto progressive = [](OIIO::ImageSpec& spec) { spec.attribute("jpeg:progressive", 1); };
    const auto big_tiff = [](OIIO::ImageSpec& spec) {
        spec.attribute("compression", "zip");
        spec.attribute("tiff:bigtiff", 1);
    };
    const auto plain = [](OIIO::ImageSpec&) {};
    const auto dated = [](OIIO::ImageSpec& spec) {
        spec.attribute("compression", "zip");
        spec.attribute("DateTime", "2026:12:15 17:24:59");
    };
    const auto tall = [](std::string& tiff) { set_tiff_field(tiff, 257, 16384); };
    // The frame header's marker: another coding of the same frame.
    const auto set_jpeg_frame = [](unsigned char marker) {
        return [marker](std::string& jpeg) {
            const auto at = jpeg.find(jpeg.find("\xFF\xC2") != std::string::npos ? "\xFF\xC2" : "\xFF\xC0");
            ASSERT_NE(at, std::string::npos);
            jpeg[at + 1] = char(marker);
        };
    };
    const auto wide_row = [](std::uint32_t width) {
        return [width](std::string& tiff) { set_tiff_field(tiff, 256, width); };
    };
    const struct {
        const char* name;
        int width, height, channels;
        OIIO::TypeDesc type;
        std::function<void(OIIO::ImageSpec&)> setup;
        std::function<void(std::string&)> claim;
        std::uint64_t sparse_size;  // the file extended to this size (a hole) when not 0
        const char* reason;
    } cases[] = {
        {"deflate.tif", 16384, 4, 3, OIIO::TypeDesc::UINT8, compressed("zip"), tall, 0, "as deflate data"},
        {"lzw.tif", 16384, 4, 3, OIIO::TypeDesc::UINT8, compressed("lzw"), tall, 0, "as LZW data"},
        {"packbits.tif", 16384, 4, 3, OIIO::TypeDesc::UINT8, compressed("packbits"), tall, 0, "as PackBits data"},
        {"rows.png", 16384, 64, 3, OIIO::TypeDesc::UINT8, plain, [](std::string& png) { set_png_height(png, 16384); },
         0, "as deflate data"},
        {"tile.tif", 64, 64, 4, OIIO::TypeDesc::UINT8, tiled,
         [](std::string& tiff) {
             for (std::uint16_t tag : {256, 257, 322, 323})
                 set_tiff_field(tiff, tag, 16384);
         },
         0, "as deflate data"},
        {"baseline.jpg", 16384, 16, 3, OIIO::TypeDesc::UINT8, plain,
         [](std::string& jpeg) { set_jpeg_size(jpeg, 16384, 16384); }, 0, "as JPEG data"},
        {"progressive.jpg", 16384, 16, 3, OIIO::TypeDesc::UINT8, progressive,
         [](std::string& jpeg) { set_jpeg_size(jpeg, 16384, 16384); }, 0, "as JPEG data"},
        {"zip.exr", 4, 16384, 3, OIIO::TypeDesc::HALF, compressed("zip"),
         [](std::string& exr) { set_exr_window(exr, 16383, 16383); }, 0, "as deflate data"},
        {"wide.exr", 64, 23, 3, OIIO::TypeDesc::HALF, compressed("none"),
         [](std::string& exr) { set_exr_window(exr, 16384, 22); }, 0, "declares 16385 x 23 pixels of 16 bits"},
        // The decoder allocates an attribute's value by its size before it reads it.
        {"attribute.exr", 24, 16, 3, OIIO::TypeDesc::HALF, dated,
         [](std::string& exr) { set_exr_attribute_size(exr, "capDate", 1243414547); }, 0,
         "its header attribute capDate (string) declares a value of 1243414547 bytes, but the file holds"},
        {"row.tif", 16, 1, 4, OIIO::TypeDesc::FLOAT, compressed("zip"), wide_row(1u << 28), 0,
         "its rows of 4294967296 bytes are more than the decoder takes"},
        {"row_big.tif", 16, 1, 4, OIIO::TypeDesc::FLOAT, big_tiff, wide_row(1u << 28), 0,
         "its rows of 4294967296 bytes are more than the decoder takes"},
        {"row_double.tif", 16, 1, 4, OIIO::TypeDesc::DOUBLE, compressed("zip"), wide_row(1u << 27), 0,
         "its rows of 4294967296 bytes are more than the decoder takes"},
        {"row_raw.tif", 16, 1, 4, OIIO::TypeDesc::FLOAT, compressed("none"), wide_row(1u << 28),
         (std::uint64_t(1) << 32) + 4096, "its rows of 4294967296 bytes are more than the decoder takes"},
        // The file's rows take 512 MiB, the frame's (RGBA of shorts) 2 GiB.
        {"row_grey16.tif", 16, 1, 1, OIIO::TypeDesc::UINT16, compressed("none"), wide_row(1u << 28),
         (std::uint64_t(1) << 29) + 4096, "its rows of 2147483648 bytes are more than the decoder takes"},
        // A frame header after 128 KiB of segments, as a large Exif block or ICC profile puts it.
        {"padded.jpg", 16384, 16, 3, OIIO::TypeDesc::UINT8, progressive,
         [](std::string& jpeg) {
             std::string segment = "\xFF\xE2\xFF\xFF" + std::string(0xFFFD, '\0');
             jpeg.insert(2, segment + segment + segment);
             set_jpeg_size(jpeg, 16384, 16384);
         },
         0, "as JPEG data"},
        // Bytes between segments, which the decoder skips to the next marker.
        {"junk.jpg", 16384, 16, 3, OIIO::TypeDesc::UINT8, progressive,
         [](std::string& jpeg) {
             set_jpeg_size(jpeg, 16384, 16384);
             const std::size_t first_segment_end =
                 4 + (std::size_t(std::uint8_t(jpeg[4])) << 8 | std::uint8_t(jpeg[5]));
             jpeg.insert(first_segment_end, std::string(1000, '\x5A'));
         },
         0, "as JPEG data"},
        {"arithmetic.jpg", 64, 64, 3, OIIO::TypeDesc::UINT8, plain, set_jpeg_frame(0xC9), 0, "arithmetic-coded"},
        {"arithmetic_progressive.jpg", 64, 64, 3, OIIO::TypeDesc::UINT8, progressive, set_jpeg_frame(0xCA), 0,
         "arithmetic-coded"},
    };
    for (const auto& c : cases) {
        std::string bytes = written(c.name, c.width, c.height, c.channels, c.type, c.setup);
        const Outcome sound = run(bundle() + " " + path(c.name) + " " + path("out.png"));
        ASSERT_EQ(sound.exit_code, 0) << c.name << ": the seed is not sound\n" << sound.output;
        fs::remove(path("out.png"));

        c.claim(bytes);
        std::ofstream(path(c.name), std::ios::binary) << bytes;
        if (c.sparse_size > 0)
            fs::resize_file(path(c.name), c.sparse_size);
        const Outcome result = render_measured(c.name);
        fs::remove(path(c.name));
        expect_refused(result, c.name, c.reason, "out.png", c.name);
        const auto at = result.output.find("peak ");
        ASSERT_NE(at, std::string::npos) << result.output;
        EXPECT_LT(std::stol(result.output.substr(at + 5)), 300 * 1024) << c.name << ": kB at the peak";
    }
}

// Files of other formats than those the renderer reads, whatever their names, and names that would make a
// frame of nothing: refused by their content with the formats it reads, at a peak far below a frame's. The
// image library's readers picked by the name rendered a 0-byte ".null" file as a black frame, a GIF with
// alpha taken from the next pixel, and took gigabytes for a few bytes of GIF, DDS, BMP or TGA.
TEST_F(RendererClaims, OnlyTheFormatsTheRendererReadsAreReadWhateverTheName)
{
    const auto le16 = [](unsigned v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    const std::string gif = "GIF89a" + le16(16384) + le16(16384) + std::string("\x80\x00\x00", 3) +
                            std::string(6, '\x7F') + "," + std::string(4, '\0') + le16(1) + le16(1) +
                            std::string("\x00\x02\x02\x44\x01\x00;", 7);
    const struct {
        const char* name;
        std::string bytes;  // the file's, or "" for an OpenCV-written ramp in the named format
    } cases[] = {
        {"empty.null", ""},
        {"frame.null?RES=16384x16384&TYPE=float&CHANNELS=4", ""},
        {"screen.gif", gif},
        {"gif_named.png", gif},
        {"ramp.bmp", ""},
        {"ramp.ppm", ""},
        {"maxval.pgm", "P5\n4 4\n0\n" + std::string(16, '\x01')},
        {"rle.tga", std::string("\0\0\x0A", 3) + std::string(9, '\0') + le16(16384) + le16(16384) + "\x20\x08" +
                        std::string(64, '\xFF')},
        {"cube.dds", "DDS " + std::string(8, '\0') + std::string("\0\x40\0\0\0\x40\0\0", 8) + std::string(112, '\0')},
        {"codestream.jp2", std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + std::string(64, '\0')},
        {"light.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16384 +X 16384\n" + std::string(64, '\x02')},
    };
    for (const auto& c : cases) {
        const std::string name = c.name;
        if (c.bytes.empty() && name.find(".null") == std::string::npos)
            ASSERT_TRUE(cv::imwrite(path(name), gradient(CV_8UC3, 255))) << name;
        else
            std::ofstream(path(name), std::ios::binary) << c.bytes;
        const Outcome result = render_measured(name);
        expect_refused(result, name,
                       "it is no file of the formats this renderer reads (EXR, DPX, Cineon, TIFF, PNG and JPEG)",
                       "out.png", name);
        const auto at = result.output.find("peak ");
        ASSERT_NE(at, std::string::npos) << result.output;
        EXPECT_LT(std::stol(result.output.substr(at + 5)), 300 * 1024) << name << ": kB at the peak";
    }

    // A PNG under another format's name is read as the PNG it is.
    ASSERT_TRUE(cv::imwrite(path("ramp.png"), gradient(CV_8UC3, 255)));
    fs::rename(path("ramp.png"), path("png_named.gif"));
    const Outcome result = run(bundle() + " " + path("png_named.gif") + " " + path("out.png"));
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(cv::norm(cv::imread(path("out.png"), cv::IMREAD_UNCHANGED), gradient(CV_8UC3, 255), cv::NORM_INF), 0.0);
}

// A file whose rows end early fails without having taken the memory of its frame: the frame's pages are
// committed only as rows are written to them. A PNG claims a 1 GiB frame (16384 x 16384 bytes RGBA) and
// holds its first 64 rows.
TEST_F(RendererClaims, AFrameTakesMemoryOnlyAsItsRowsArrive)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator commits memory as the plain one does not";
#endif
    claimed_png(path("huge.png"));
    const Outcome result = render_measured("huge.png");
    EXPECT_EQ(result.exit_code, 4) << result.output;
    const auto at = result.output.find("peak ");
    ASSERT_NE(at, std::string::npos) << result.output;
    EXPECT_LT(std::stol(result.output.substr(at + 5)), 512 * 1024) << "kB at the peak";
}

// Flat frames of 8192 x 8192, compressed about as far as their formats and codings go, are no claim too
// large: they are read, and the TIFF blocks' check passes the blocks that give exactly their rows.
TEST_F(RendererClaims, FlatFramesCompressedToTheLimitAreRead)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a megapixel render takes some 40 s under the address sanitizer; the bounds are the same code";
#endif
    const auto with = [](const char* attribute, const char* value) {
        return [attribute, value](OIIO::ImageSpec& spec) { spec.attribute(attribute, value); };
    };
    const struct {
        const char* name;
        OIIO::TypeDesc type;
        std::function<void(OIIO::ImageSpec&)> setup;
    } cases[] = {
        {"flat.png", OIIO::TypeDesc::UINT8, with("compression", "zip:9")},
        {"flat.tif", OIIO::TypeDesc::UINT8, with("compression", "zip:9")},
        {"flat_tiled.tif", OIIO::TypeDesc::UINT8,
         [](OIIO::ImageSpec& spec) {
             spec.attribute("compression", "zip:9");
             spec.tile_width = spec.tile_height = 256;
         }},
        {"flat_lzw.tif", OIIO::TypeDesc::UINT8, with("compression", "lzw")},
        {"flat_packbits.tif", OIIO::TypeDesc::UINT8, with("compression", "packbits")},
        {"flat.exr", OIIO::TypeDesc::HALF, with("compression", "zip")},
        {"flat_piz.exr", OIIO::TypeDesc::HALF, with("compression", "piz")},
        {"flat_rle.exr", OIIO::TypeDesc::HALF, with("compression", "rle")},
        {"flat.jpg", OIIO::TypeDesc::UINT8, [](OIIO::ImageSpec&) {}},
        {"flat_progressive.jpg", OIIO::TypeDesc::UINT8,
         [](OIIO::ImageSpec& spec) { spec.attribute("jpeg:progressive", 1); }},
    };
    const int size = 8192;
    const std::vector<float> zeros(std::size_t(size) * 3 * 256, 0.0f);  // a row of tiles, or 64 rows
    for (const auto& c : cases) {
        OIIO::ImageSpec spec(size, size, 3, c.type);
        c.setup(spec);
        auto file = OIIO::ImageOutput::create(path(c.name));
        ASSERT_TRUE(file && file->open(path(c.name), spec)) << c.name;
        const bool tiled = spec.tile_width > 0;
        for (int y = 0; y < size; y += tiled ? spec.tile_height : 64)
            ASSERT_TRUE(tiled ? file->write_tiles(0, size, y, y + spec.tile_height, 0, 1, OIIO::TypeDesc::FLOAT,
                                                  zeros.data(), OIIO::AutoStride, OIIO::AutoStride, OIIO::AutoStride)
                              : file->write_scanlines(y, y + 64, 0, OIIO::TypeDesc::FLOAT, zeros.data()))
                << c.name;
        ASSERT_TRUE(file->close()) << c.name;
        const Outcome result = run(bundle() + " " + path(c.name) + " " + path("out.jpg"));
        EXPECT_EQ(result.exit_code, 0) << c.name << " of " << fs::file_size(path(c.name)) << " bytes\n"
                                       << result.output;
        fs::remove(path("out.jpg"));
        fs::remove(path(c.name));
    }
}

// A warning of the decoder about the data is a refusal with its text: a PackBits strip whose runs
// overrun its rows, of which the decoder drops the rest and says nothing.
TEST_F(RendererClaims, ADecodersWarningAboutTheDataIsARefusal)
{
    damaged_tiff(path("packbits.tif"), 32773, 1);
    const Outcome result = run(bundle() + " " + path("packbits.tif") + " " + path("out.png"));
    EXPECT_EQ(result.exit_code, 4) << result.output;
    EXPECT_NE(result.output.find("cannot read image " + path("packbits.tif") + ": PackBitsDecode: Discarding"),
              std::string::npos)
        << result.output;
    EXPECT_FALSE(fs::exists(path("out.png")));
}

// The first value (SHORT or LONG) of the first-directory entry `tag` of a little-endian classic TIFF.
std::uint64_t first_tiff_value(const std::string& tiff, std::uint16_t tag)
{
    const std::size_t directory = little_endian(tiff, 4, 4);
    for (std::uint64_t i = 0; i < little_endian(tiff, directory, 2); ++i) {
        const std::size_t at = directory + 2 + i * 12;
        if (little_endian(tiff, at, 2) != tag)
            continue;
        const int bytes = little_endian(tiff, at + 2, 2) == 3 ? 2 : 4;
        const std::uint64_t count = little_endian(tiff, at + 4, 4);
        return little_endian(tiff, count * bytes <= 4 ? at + 8 : little_endian(tiff, at + 8, 4), bytes);
    }
    ADD_FAILURE() << "no TIFF tag " << tag;
    return 0;
}

// Deflate TIFF strips and tiles whose zlib stream fails its checksum or is cut short within it, and a
// photometric interpretation no reader knows: refused with the reason. The decoder stopped inflating once
// its rows were full and rendered such streams without a word, and the unknown interpretation as if it
// were RGB.
TEST_F(Renderer, ADamagedDeflateStreamOrUnknownColourMeaningIsRefused)
{
    const int width = 24, height = 16;
    std::vector<unsigned char> pixels(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * i / 7);
    // The stream's last bytes are its checksum: the data inflates in full, only the check fails.
    const auto flip_checksum = [](std::string& tiff, std::uint16_t offsets, std::uint16_t counts) {
        tiff[first_tiff_value(tiff, offsets) + first_tiff_value(tiff, counts) - 1] ^= 0x10;
    };
    const auto cut_checksum = [](std::string& tiff, std::uint16_t, std::uint16_t counts) {
        set_tiff_field(tiff, counts, first_tiff_value(tiff, counts) - 2);
    };
    const auto unknown_photometric = [](std::string& tiff, std::uint16_t, std::uint16_t) {
        set_tiff_field(tiff, 262, 16386);
    };
    const struct {
        const char* name;
        bool tiled;
        std::function<void(std::string&, std::uint16_t, std::uint16_t)> damage;
        const char* reason;
    } cases[] = {
        {"flipped_strip.tif", false, flip_checksum, "compressed block 0 is unreadable: its zlib stream is damaged"},
        {"flipped_tile.tif", true, flip_checksum, "compressed block 0 is unreadable: its zlib stream is damaged"},
        {"short_strip.tif", false, cut_checksum,
         "compressed block 0 is unreadable: its data ends before its zlib stream"},
        {"photometric.tif", false, unknown_photometric, "photometric interpretation 16386 is unknown"},
    };
    for (const auto& c : cases) {
        OIIO::ImageSpec spec(width, height, 4, OIIO::TypeDesc::UINT8);
        spec.attribute("compression", "zip");
        spec.attribute("tiff:RowsPerStrip", height);
        if (c.tiled)
            spec.tile_width = spec.tile_height = 16;
        auto file = OIIO::ImageOutput::create(path(c.name));
        ASSERT_TRUE(file && file->open(path(c.name), spec) && file->write_image(OIIO::TypeDesc::UINT8, pixels.data()) &&
                    file->close());
        Outcome result = run(bundle() + " " + path(c.name) + " " + path("out.exr"));
        ASSERT_EQ(result.exit_code, 0) << c.name << ": the seed is not sound\n" << result.output;
        fs::remove(path("out.exr"));

        std::string bytes(std::istreambuf_iterator<char>(std::ifstream(path(c.name), std::ios::binary).rdbuf()), {});
        c.damage(bytes, c.tiled ? 324 : 273, c.tiled ? 325 : 279);
        std::ofstream(path(c.name), std::ios::binary) << bytes;
        result = run(bundle() + " " + path(c.name) + " " + path("out.exr"));
        EXPECT_EQ(result.exit_code, 4) << c.name << "\n" << result.output;
        EXPECT_NE(result.output.find("cannot read image " + path(c.name) + ": the TIFF's "), std::string::npos)
            << c.name << "\n"
            << result.output;
        EXPECT_NE(result.output.find(c.reason), std::string::npos) << c.name << "\n" << result.output;
        EXPECT_FALSE(fs::exists(path("out.exr"))) << c.name;
    }
}

// The LZW codes of a strip as TIFF keeps them: 9 bits each (the table stays below 511 entries here), most
// significant bit first.
std::vector<unsigned char> lzw_codes(const std::vector<unsigned>& codes)
{
    std::vector<unsigned char> bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const unsigned code : codes) {
        bits = bits << 9 | code, count += 9;
        for (; count >= 8; count -= 8)
            bytes.push_back(std::uint8_t(bits >> (count - 8)));
    }
    if (count > 0)
        bytes.push_back(std::uint8_t(bits << (8 - count)));
    return bytes;
}

// `bytes` zeros deflated as far as zlib goes.
std::vector<unsigned char> deflated_zeros(std::uint64_t bytes)
{
    z_stream stream{};
    deflateInit(&stream, 9);
    const std::vector<unsigned char> zeros(std::size_t(1) << 20, 0);
    std::vector<unsigned char> out;
    unsigned char chunk[65536];
    for (std::uint64_t left = bytes;;) {
        const std::size_t now = std::size_t(std::min<std::uint64_t>(left, zeros.size()));
        stream.next_in = const_cast<unsigned char*>(zeros.data());
        stream.avail_in = uInt(now);
        left -= now;
        int status = Z_OK;
        do {
            stream.next_out = chunk;
            stream.avail_out = sizeof chunk;
            status = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
        } while (stream.avail_out == 0);
        if (status == Z_STREAM_END)
            break;
    }
    deflateEnd(&stream);
    return out;
}

// Strips of an 8 x 4 RGB TIFF (96 bytes of rows) whose compressed data gives more than the rows, or codes
// that stand for nothing: refused, at a peak far below what the data would inflate to. The decoder
// stopped at the rows and rendered a damaged LZW strip's shifted bytes with exit 0, and the deflate check
// inflated a strip of 1 GiB to its end before the frame rendered.
TEST_F(RendererClaims, CompressedBlocksThatGiveMoreThanTheirRowsAreRefused)
{
    std::vector<unsigned> codes{256};  // a clear code, each byte a code of its own, the end code
    for (unsigned i = 0; i < 96; ++i)
        codes.push_back(i * 7 % 256);
    codes.push_back(257);
    damaged_tiff(path("lzw.tif"), 5, 1, 8, 4, lzw_codes(codes));
    const Outcome sound = run("--depth float " + bundle() + " " + path("lzw.tif") + " " + path("out.exr"));
    ASSERT_EQ(sound.exit_code, 0) << "the LZW fixture is not sound\n" << sound.output;
    const cv::Mat output = cv::imread(path("out.exr"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(output.type(), CV_32FC3);
    EXPECT_NEAR(output.at<cv::Vec3f>(3, 7)[0], float(95 * 7 % 256) / 255.0f, 1e-6) << "the strip's last sample";
    fs::remove(path("out.exr"));

    // A flipped bit made the eleventh code that of the table's second entry, of two bytes: every byte after
    // it moves on by one.
    std::vector<unsigned> shifted = codes;
    shifted[11] = 259;
    std::vector<unsigned> unknown = codes;
    unknown[20] = 400;
    const struct {
        const char* name;
        int compression;
        std::vector<unsigned char> strip;
        const char* reason;
    } cases[] = {
        {"bomb.tif", 8, deflated_zeros(std::uint64_t(1) << 30),
         "its zlib stream holds more than the 96 bytes of its rows"},
        {"lzw_shifted.tif", 5, lzw_codes(shifted), "its LZW data holds more than the 96 bytes of its rows"},
        {"lzw_unknown.tif", 5, lzw_codes(unknown), "its LZW data holds a code (400) its table does not"},
        {"lzw_unended.tif", 5, lzw_codes(std::vector<unsigned>(codes.begin(), codes.end() - 1)),
         "its data ends before its LZW end code"},
    };
    for (const auto& c : cases) {
        damaged_tiff(path(c.name), c.compression, 1, 8, 4, c.strip);
        const Outcome result = render_measured(c.name);
        expect_refused(result, c.name, std::string("the TIFF's compressed block 0 is unreadable: ") + c.reason,
                       "out.png", c.name);
        const auto at = result.output.find("peak ");
        ASSERT_NE(at, std::string::npos) << result.output;
        EXPECT_LT(std::stol(result.output.substr(at + 5)), 300 * 1024) << c.name << ": kB at the peak";
    }
}

}  // namespace
