// The cases in which the pipelines that sample the camera frame at each output pixel's own
// direction (Direct on the GPU, Cpu on the processor) are held against the CPU model of the
// camera (PanoramaModel): a render type, a lens type or family, turned and off-centre circles
// and a view, drawn from a position-coded frame and compared pixel by pixel.
#ifndef VANTORIX_TESTS_GPU_MODELCASES_H
#define VANTORIX_TESTS_GPU_MODELCASES_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "PanoramaModel.h"
#include "Vantorix.h"
#include "ViewTurn.h"

namespace panorama_model {

struct ModelCase {
    const char* name;
    int panoramaHeight;
    bool separate;
    int lensType;
    Angles lens0;
    Angles lens1;
    double offCentre;  // calibration pixels the circles lie off their halves' centres
    View view;
    double fieldOfView = 0.0;  // of a fisheye family
};

inline void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

inline std::string modelCaseName(const ::testing::TestParamInfo<ModelCase>& info) {
    return info.param.name;
}

// Both render types, lens types 2, 4 and 5 and the three families, odd heights, four views.
std::vector<ModelCase> layoutCases();

// Draws the case's frame (256 x 128) with the pipeline under the case's view and holds the
// output against the model: at least half of it opaque, and the largest errors of opaque and
// partial pixels within the tolerances.
void expectMatchesModel(const ModelCase& c, Vantorix::Pipeline pipeline, double opaqueTolerance,
                        double partialTolerance);

}  // namespace panorama_model

#endif
