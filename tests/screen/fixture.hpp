// A fresh in-memory console for every test of the screens.
#pragma once

#include <gtest/gtest.h>

#include "console/console.hpp"
#include "console/memory_backend.hpp"

namespace kelprs::test {

class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override { backend = &open_memory_console(); }
    void TearDown() override { console_close(); }

    // The grid as the back end shows it now.
    const CellGrid& shown() {
        console_flush();
        return backend->shown;
    }

    // Covers the whole screen with a pattern that no screen draws, so that every cell a screen
    // leaves alone can be recognised.
    static void scribble() {
        for (int row = 1; row <= kScreenRows; ++row)
            for (int col = 1; col <= kScreenCols; ++col)
                console_model().cells[row - 1][col - 1] =
                    Cell{static_cast<std::uint8_t>('a' + (row + col) % 26), make_attr(6, 5)};
    }

    MemoryBackend* backend = nullptr;
};

}  // namespace kelprs::test
