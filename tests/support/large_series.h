#pragma once
// A metric series answer of 1.5 million points, one a second from its start (about 57 MB,
// under the body limit): a wave with one spike up and one down.

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

#include <QDateTime>
#include <QString>

#include "core/metric_series.h"

namespace korvel::test {

struct LargeSeries {
    static constexpr int POINTS = 1'500'000;
    static constexpr int SPIKE_UP = 700'001;
    static constexpr int SPIKE_DOWN = 300'003;
    static constexpr double SPIKE_UP_VALUE = 9.5e9;
    static constexpr double SPIKE_DOWN_VALUE = -2e9;
    qint64 start = *parse_point_time(QStringLiteral("2024-04-01 00:00:00"));
    std::string body;

    LargeSeries()
    {
        body = R"({"unit":"bps","points":[)";
        body.reserve(std::size_t{POINTS} * 40);
        char point[96];
        for (int n = 0; n < POINTS; ++n) {
            const QString time = QDateTime::fromMSecsSinceEpoch(start + qint64{n} * 1000)
                                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            const double value = n == SPIKE_UP     ? SPIKE_UP_VALUE
                                 : n == SPIKE_DOWN ? SPIKE_DOWN_VALUE
                                                   : 5e8 + 4e8 * std::sin(n / 5000.0);
            std::snprintf(point, sizeof point, R"(%s{"t":"%s","v":%.0f})", n == 0 ? "" : ",",
                          qPrintable(time), value);
            body += point;
        }
        body += "]}";
    }
};

} // namespace korvel::test
