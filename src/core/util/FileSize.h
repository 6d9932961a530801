#pragma once

#include <QString>

// A byte count as people read it: "512 B", "1.5 KB", "10.0 MB", "2.0 GB" (powers of 1,024, one
// decimal above bytes).
QString formatFileSize(qint64 bytes);

// A byte count as a quotient of 1,048,576 with two decimals: "0.00 MB", "9.50 MB", "12.34 MB".
QString formatMegabytes(qint64 bytes);
