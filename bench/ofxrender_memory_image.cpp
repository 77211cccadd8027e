// Writes the test images of ofxrender_memory.sh: a smooth RGBA ramp of a given size, as a float EXR or an
// 8-bit PNG (by the file name).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT FILE.exr|FILE.png\n", argv[0]);
        return 1;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    const std::string file = argv[3];
    const bool exr = file.size() > 4 && file.substr(file.size() - 4) == ".exr";
    cv::Mat image(height, width, exr ? CV_32FC4 : CV_8UC4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float v[4] = {float(x) / width, float(y) / height, 0.5f, 1.0f};
            for (int c = 0; c < 4; ++c)
                if (exr)
                    image.ptr<float>(y)[4 * x + c] = v[c];
                else
                    image.ptr<uchar>(y)[4 * x + c] = cv::saturate_cast<uchar>(v[c] * 255);
        }
    return cv::imwrite(file, image) ? 0 : 2;
}
