#pragma once

#include <QDialog>
#include <QStringList>
#include <atomic>
#include <memory>
#include <vector>

#include "epub/EpubBatch.h"

class QLabel;
class QProgressBar;
class QPushButton;
class TLibrarySession;

// Saves books as EPUB into a folder on a worker thread, showing which book it is at; Cancel
// stops between books. When done it closes and shows what was saved and what failed. Not modal.
class TEpubExportForm final : public QDialog {
    Q_OBJECT

public:
    TEpubExportForm(QWidget* parent, TLibrarySession& session, std::vector<TEpubSource> books, QString folder);
    ~TEpubExportForm() override;

    QLabel* BookLabel;
    QProgressBar* ProgressBar;
    QPushButton* CancelBtn;

    // The lines the summary of a finished run shows first, and the list below them.
    static QStringList SummaryLines(const TEpubBatchResult& result, size_t asked);
    static QStringList SummaryList(const TEpubBatchResult& result);

private:
    void Progress(int done, int total, const QString& book);
    void Finished(const TEpubBatchResult& result);

    TLibrarySession& session_;
    size_t asked_;
    std::shared_ptr<std::atomic<bool>> cancel_;
};
