// Peak memory of reading the large metric series answer for a chart, in a child process for
// each reader, so that one reader's peak does not hide the other's: read as the chart's worker
// reads it (the body as text), and read into a JSON tree first, as every other answer is.
// Reports each child's peak resident size above its size before the read, beside the answer's.
//
// Usage: series_memory

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "api/api_client.h"
#include "core/metric_series.h"
#include "support/large_series.h"
#include "support/process_status.h"

namespace {

// The columns of a wide screen.
constexpr int COLUMNS = 3840;

// The peak resident size of `read` in a child, above the child's size before it, in MB.
double peak_growth_mb(const std::function<void()>& read)
{
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        // The kernel's peak set to the present size.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long long before = korvel::test::process_status("VmRSS");
        read();
        const double growth =
            static_cast<double>(korvel::test::process_status("VmHWM") - before) / 1024.0;
        const bool written = ::write(pipe_ends[1], &growth, sizeof growth) == sizeof growth;
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    double growth = -1;
    const bool read_back = ::read(pipe_ends[0], &growth, sizeof growth) == sizeof growth;
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!read_back || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the child failed\n");
        std::exit(1);
    }
    return growth;
}

} // namespace

int main()
{
    const korvel::test::LargeSeries series;
    const double answer_mb = static_cast<double>(series.body.size()) / (1024.0 * 1024.0);
    const double as_text = peak_growth_mb(
        [&] { (void)korvel::detail::reduce_series_body(200, series.body, COLUMNS); });
    const double as_tree = peak_growth_mb([&] {
        (void)korvel::detail::reduce_series(korvel::detail::read_object(200, series.body), COLUMNS);
    });
    std::printf("answer %.0f MB; peak while read as text %.0f MB (%.1f times the answer), "
                "into a JSON tree %.0f MB (%.1f times)\n",
                answer_mb, as_text, as_text / answer_mb, as_tree, as_tree / answer_mb);
    return 0;
}
