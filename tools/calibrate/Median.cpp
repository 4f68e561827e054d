// nth_element on a copy: the values are the caller's, and only the middle one is put in place.
#include "Median.h"

#include <algorithm>
#include <cstddef>

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(middle), values.end());
    return values[middle];
}
