// The display scaler and texts of a window test: a scaler at a factor of the test's choosing over
// the staged images (ORVANTA_STAGE_DIR, set by the test program), with its own folder of scaled
// copies, and the English string table, filled once per program.
#pragma once

#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"
#include "support/temp_dir.h"

#include <QString>

inline const QString kStageImages = QStringLiteral(ORVANTA_STAGE_DIR "/images/");

class TestScaler {
public:
    explicit TestScaler(double factor)
        : m_dpi(factor, kStageImages, QString::fromStdString(m_dir.path()) + "/tmp_images/") {}
    const DPIinfo& dpi() const { return m_dpi; }

private:
    TempDir m_dir;
    DPIinfo m_dpi;
};

// The windows look every text up by its key.
inline void fillStringTable() {
    static const bool filled = [] {
        StrTable::InitStrTable();
        return true;
    }();
    (void)filled;
}
