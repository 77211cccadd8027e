#pragma once
// Profile files written by a test into a scratch folder, and profile caches emptied after it.

#include "chain_fixture.h"
#include "profiles/scratch_folder.h"
#include "table_fixture.h"

#include <vantelor/processing/profile_cache.h>

#include <cstdint>
#include <string>
#include <vector>

class ProfileFileTest : public ChainTest {
protected:
    void TearDown() override
    {
        // The cached profiles live on this test's queue, whose address a later test may get again.
        vantelor::camera_profile_cache().clear();
        vantelor::film_profile_cache().clear();
        ChainTest::TearDown();
    }

    /// Writes a profile file with the given tables into the scratch folder and returns its path: a
    /// single-LUT (camera) file for `single`, else a multi-LUT (film) file.
    std::string profile_file(const std::string& name, const std::vector<std::vector<std::uint8_t>>& tables,
                             bool single = false)
    {
        const std::string path = folder / name;
        vantelor::test::write_file(path, vantelor::test::profile_packet(tables, single));
        return path;
    }

    vantelor::test::ScratchFolder folder;
    vantelor::ColorSpace space;
};
