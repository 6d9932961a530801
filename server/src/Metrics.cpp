/*
 * Counts answers by status class and duration, and renders these and the connection and byte
 * counters as Prometheus text. answered() may run while text() reads: each counter is loaded on
 * its own, so one scrape can mix values from slightly different moments.
 */
#include "Metrics.h"

#include <QtGlobal>

void Metrics::answered(int status, double seconds)
{
    // 204 gives index 1, the 2xx class. Codes below 100 land in the first class and those of 600
    // and up in the last.
    ++_byClass[qBound(0, status / 100 - 1, 4)];
    std::size_t bucket = 0;
    // A duration equal to a bound stays in that bucket, as the label le means less or equal. One
    // past the last bound goes to the extra final bucket, so _buckets must be one longer than
    // bucketBounds.
    while (bucket < bucketBounds.size() && seconds > bucketBounds[bucket])
        ++bucket;
    ++_buckets[bucket];
    // Kept as whole microseconds to add up in an integer: 0.0123456 s adds 12345.
    _latencyMicros += std::uint64_t(seconds * 1e6);
}

QByteArray Metrics::text() const
{
    QByteArray out;
    out += "# HELP nimbrel_http_requests_total Answered HTTP requests by status class.\n"
           "# TYPE nimbrel_http_requests_total counter\n";
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < _byClass.size(); ++i) {
        total += _byClass[i];
        out += "nimbrel_http_requests_total{code=\"" + QByteArray::number(qulonglong(i + 1)) + "xx\"} " +
               QByteArray::number(qulonglong(_byClass[i].load())) + '\n';
    }
    out += "# HELP nimbrel_http_errors_total Answers with a 5xx status and connections the transport refused or "
           "broke.\n# TYPE nimbrel_http_errors_total counter\nnimbrel_http_errors_total " +
           QByteArray::number(qulonglong(_byClass[4].load() + _transportErrors.load())) + '\n';
    out += "# HELP nimbrel_http_request_duration_seconds Time from a request's head to its answer's last byte.\n"
           "# TYPE nimbrel_http_request_duration_seconds histogram\n";
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < _buckets.size(); ++i) {
        // Buckets are stored separately but the format wants running sums: counts of 3, 2 and 1
        // are printed as 3, 5 and 6.
        cumulative += _buckets[i];
        const QByteArray bound = i < bucketBounds.size() ? QByteArray::number(bucketBounds[i]) : "+Inf";
        out += "nimbrel_http_request_duration_seconds_bucket{le=\"" + bound + "\"} " +
               QByteArray::number(qulonglong(cumulative)) + '\n';
    }
    out += "nimbrel_http_request_duration_seconds_sum " + QByteArray::number(double(_latencyMicros.load()) / 1e6) +
           "\nnimbrel_http_request_duration_seconds_count " + QByteArray::number(qulonglong(total)) + '\n';
    out += "# HELP nimbrel_open_connections Open client connections.\n# TYPE nimbrel_open_connections gauge\n"
           "nimbrel_open_connections " +
           QByteArray::number(qlonglong(_connections.load())) + '\n';
    out += "# HELP nimbrel_channel_sessions Open file-transfer channels.\n# TYPE nimbrel_channel_sessions gauge\n"
           "nimbrel_channel_sessions " +
           QByteArray::number(qlonglong(_channels.load())) + '\n';
    out += "# HELP nimbrel_received_bytes_total Bytes read from clients.\n# TYPE nimbrel_received_bytes_total "
           "counter\nnimbrel_received_bytes_total " +
           QByteArray::number(qulonglong(_bytesIn.load())) + '\n';
    out += "# HELP nimbrel_sent_bytes_total Bytes written to clients.\n# TYPE nimbrel_sent_bytes_total counter\n"
           "nimbrel_sent_bytes_total " +
           QByteArray::number(qulonglong(_bytesOut.load())) + '\n';
    return out;
}
