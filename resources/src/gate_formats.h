#pragma once
// The seven film formats of the gate catalogue as plain constants, shared by the catalogue and by the
// artwork generator that draws each format's gate frames and perforation strips.

#include <cstddef>
#include <cstdint>

namespace vantelor::gate_formats {

struct Format {
    const char* id;
    const char* caption;
    float aspect;
    float canvas_width, canvas_height;  // size of the gate images
    float x0, x1, y0, y1;               // picture window
    std::uint8_t first_side, second_side;
    float exposure_offset;
    const char* sharp_shape_id;
    const char* perforation_id;
    const char* perforation_name;
    // Artwork only: the strip images and the perforations along one frame.
    int strip_width;
    int perforations_per_frame;
    float hole_width, hole_height;  // in strip pixels
};

// The sharp shape of Super 16 has always carried a capital S; stored settings refer to it by that id.
inline constexpr Format formats[] = {
    {"film_gates_super_8mm_133", "Super 8mm 1.33:1", 1.33f, 4096, 2254, 780, 3640, 50, 2204, 1, 0, 0.f,
     "film_gate_neat_sharp", "film_perforations_super_8mm_133", "Film Perforations Super 8mm", 1077, 1, 463, 580},
    {"film_gates_standard_16mm_137", "Standard 16mm 1.37:1", 1.37f, 4096, 2254, 620, 3490, 50, 2204, 1, 1, 0.f,
     "film_gate_neat_sharp", "film_perforations_standard_16mm_137", "Film Perforation Standard 16mm", 663, 1, 420, 376},
    {"film_gates_super_16mm_166", "Super 16mm 1.66:1", 1.66f, 4420, 2254, 580, 4260, 50, 2204, 1, 0, 0.f,
     "film_gate_neat_Sharp", "film_perforations_standard_16mm_166", "Film Perforation Ultra 16mm", 663, 1, 420, 376},
    {"film_gates_ultra_16mm_185", "Ultra 16mm 1.85:1", 1.85f, 4096, 2254, 380, 3740, 200, 2050, 0, 1, 0.f,
     "film_gate_neat_sharp", "film_perforations_ultra_16mm_185", "Film Perforation Ultra 16mm", 663, 1, 420, 376},
    {"film_gates_academy_super_35mm_137", "Super 35mm 1.37:1", 1.37f, 4096, 2254, 620, 3490, 50, 2204, 1, 1, 1.f,
     "film_gate_neat_sharp", "film_perforations_academy_super_35mm_137", "Film Perforations Academy Super 35mm", 791, 4,
     332, 235},
    {"film_gates_widescreen_35mm_185", "Widescreen 35mm 1.85:1", 1.85f, 4096, 1654, 624, 3490, 36, 1616, 1, 1, 1.f,
     "film_gate_neat_sharp", "film_perforations_widescreen_35mm_185", "Film Perforations Widescreen 35mm", 790, 3, 325,
     230},
    {"film_gates_ultra_panavision_65mm_276", "Ultra Panavision 65mm 2.76:1", 2.76f, 8400, 2808, 590, 7800, 50, 2750, 1,
     1, 1.f, "film_gate_neat_sharp", "film_perforations_ultra_panavision_65mm_276",
     "Film Perforations Ultra Panavision 65mm", 790, 5, 330, 234},
};

inline constexpr std::size_t count = sizeof formats / sizeof formats[0];

}  // namespace vantelor::gate_formats
