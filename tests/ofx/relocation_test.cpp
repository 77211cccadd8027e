// A bundle copied elsewhere (a plug-in path of the user's, a render node's share) reads its own
// resources, wherever the library believes it is installed; with the resources nowhere, the user is told
// where they were looked for. Through the renderer, as a user runs it, on a build of the shipped effect
// whose installed folder the test fills and empties.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exit_code;
    std::string output;
};

Outcome render(const fs::path& bundle, const fs::path& input, const fs::path& output)
{
    const std::string command =
        std::string(OFXRENDER) + " " + bundle.string() + " " + input.string() + " " + output.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    Outcome result{-1, {}};
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        result.output += buffer;
    const int status = pipe ? pclose(pipe) : -1;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class Relocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(installed_);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // A dark float frame with one light far above white: halation shows around it.
        setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 1);
        cv::Mat frame(192, 256, CV_32FC4, cv::Scalar(0.02, 0.018, 0.015, 1));
        cv::circle(frame, {80, 96}, 3, cv::Scalar(40, 40, 40, 1), cv::FILLED);
        ASSERT_TRUE(cv::imwrite(input_.string(), frame));
    }
    void TearDown() override
    {
        fs::remove_all(installed_);
        fs::remove_all(folder_);
    }
    // The shipped bundle's resources (kernel module and catalogues) into `bundle`.
    static void add_resources(const fs::path& bundle)
    {
        fs::create_directories(bundle / "Contents");
        fs::copy(fs::path(VANTELOR_BUNDLE) / "Contents" / "Resources", bundle / "Contents" / "Resources",
                 fs::copy_options::recursive);
    }
    // The test build's binary, as a bundle of its own in `bundle`.
    static void copy_binary(const fs::path& bundle)
    {
        fs::create_directories(bundle / "Contents");
        fs::copy(fs::path(RELOCATED_BUNDLE) / "Contents" / "Linux-x86-64", bundle / "Contents" / "Linux-x86-64",
                 fs::copy_options::recursive);
    }
    cv::Mat read(const fs::path& path) const { return cv::imread(path.string(), cv::IMREAD_UNCHANGED); }

    const fs::path installed_ = TEST_INSTALLED_BUNDLE;
    const fs::path folder_ = fs::path(TEST_INSTALLED_BUNDLE).parent_path() / "copies";
    const fs::path input_ = folder_ / "in.exr";
};

TEST_F(Relocation, ACopiedBundleReadsItsOwnResources)
{
    // As installed: the binary elsewhere, its resources where the library believes it is installed.
    add_resources(installed_);
    const Outcome installed = render(RELOCATED_BUNDLE, input_, folder_ / "installed.exr");
    ASSERT_EQ(installed.exit_code, 0) << installed.output;
    const cv::Mat reference = read(folder_ / "installed.exr");
    ASSERT_GT(cv::norm(reference, read(input_), cv::NORM_INF), 0.1) << "halation ran";

    // The whole bundle copied to another folder, the installed one moved away.
    const fs::path copy = folder_ / "VantelorHalationCuda_x86_64_v7.ofx.bundle";
    copy_binary(copy);
    add_resources(copy);
    fs::rename(installed_, folder_ / "moved");
    const Outcome copied = render(copy, input_, folder_ / "copied.exr");
    ASSERT_EQ(copied.exit_code, 0) << copied.output;
    EXPECT_EQ(cv::norm(reference, read(folder_ / "copied.exr"), cv::NORM_INF), 0.0);

    // Both hold a kernel module: the copy's is read, not the installed one (here unreadable).
    fs::create_directories(installed_ / "Contents" / "Resources");
    std::ofstream(installed_ / "Contents" / "Resources" / "default.fatbin") << "not a kernel module";
    const Outcome both = render(copy, input_, folder_ / "both.exr");
    ASSERT_EQ(both.exit_code, 0) << both.output;
    EXPECT_EQ(cv::norm(reference, read(folder_ / "both.exr"), cv::NORM_INF), 0.0);

    // Neither holds one: the renderer fails with the effect's message, which names both folders.
    fs::remove_all(installed_);
    fs::remove_all(copy / "Contents" / "Resources");
    const Outcome nowhere = render(copy, input_, folder_ / "nowhere.exr");
    EXPECT_EQ(nowhere.exit_code, 5) << nowhere.output;
    EXPECT_NE(nowhere.output.find(copy.string()), std::string::npos) << nowhere.output;
    EXPECT_NE(nowhere.output.find(installed_.string()), std::string::npos) << nowhere.output;
}

}  // namespace
