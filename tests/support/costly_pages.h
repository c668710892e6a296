// Pages built to make tag stripping costly, for the tests and the benchmarks.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>

namespace tessaly::testing {

// "<b>", then n "<" without a ">" of their own, then n "<b>", about size bytes. The first
// piece deletes every "<b>", each deletion giving all n open "<"s a new tag; what remains is
// the n "<"s. Quadratic for the literal algorithm, and for stripping that gives every open
// "<" its new tag after each deletion.
inline std::string openRun(std::size_t size) {
    const std::size_t n = size / 4;
    std::string page = "<b>" + std::string(n, '<');
    page.reserve(3 + 4 * n);
    for (std::size_t i = 0; i < n; ++i) {
        page += "<b>";
    }
    return page;
}

// About size bytes (at least some 2 KB) of runs of k open "<"s, each before the same r tags
// "<y0>" ... "<y(r-1)>": the first r pieces are those tags, so each of the first r passes
// deletes one tag after every run, and every "<" of every run then gets a new tag. Before the
// runs stand r runs of k "<"s before one tag each, whose pieces are exactly those new tags, so
// that no new tag ends the search for them early: the runs cost k new tags each per pass,
// about size^1.5 / 12 in all (8 x 10^7 at 1 MiB).
inline std::string retaggedRuns(std::size_t size) {
    const auto r = static_cast<std::size_t>(std::sqrt(static_cast<double>(size)) / 3.4) + 1;
    const std::size_t k = r * 10 / 3;
    std::string tags;
    for (std::size_t j = 0; j < r; ++j) {
        tags += "<y" + std::to_string(j) + ">";
    }
    const std::string run(k, '<');
    std::string page = tags;
    for (std::size_t j = 0; j < r; ++j) {
        page += run + "<y" + std::to_string(j) + ">";
    }
    do {
        page += run + tags;
    } while (page.size() + run.size() + tags.size() <= size);
    return page;
}

}  // namespace tessaly::testing
