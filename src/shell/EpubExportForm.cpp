#include "shell/EpubExportForm.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/MessageIds.h"
#include "common/Progress.h"
#include "settings/ui/QtText.h"
#include "shell/BackgroundJob.h"
#include "shell/WorkSummaryForm.h"

namespace {

// Hands the worker's progress to the window's thread and its Cancel back to the worker.
class TPostedProgress final : public IProgressSink {
public:
    TPostedProgress(QPointer<TEpubExportForm> form, std::shared_ptr<std::atomic<bool>> cancel,
                    std::function<void(TEpubExportForm*, int, int, QString)> show)
        : form_(std::move(form)), cancel_(std::move(cancel)), show_(std::move(show)) {}
    void Progress(int64_t done, int64_t total, const std::string& text) override {
        QMetaObject::invokeMethod(
            qApp,
            [form = form_, show = show_, done, total, name = ToQ(text)] {
                if (form) show(form, static_cast<int>(done), static_cast<int>(total), name);
            },
            Qt::QueuedConnection);
    }
    bool Cancelled() const override { return cancel_->load(); }

private:
    QPointer<TEpubExportForm> form_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::function<void(TEpubExportForm*, int, int, QString)> show_;
};

}  // namespace

TEpubExportForm::TEpubExportForm(QWidget* parent, TLibrarySession& session, std::vector<TEpubSource> books,
                                 QString folder)
    : QDialog(parent), session_(session), asked_(books.size()), cancel_(std::make_shared<std::atomic<bool>>(false)) {
    setObjectName("EpubExportForm");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Msg(rsEpubSaving));
    auto* layout = new QVBoxLayout(this);
    BookLabel = new QLabel(this);
    BookLabel->setMinimumWidth(fontMetrics().averageCharWidth() * 60);
    BookLabel->setTextFormat(Qt::PlainText);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, std::max<int>(static_cast<int>(books.size()), 1));
    ProgressBar->setValue(0);
    CancelBtn = new QPushButton(Msg(rsCancel), this);
    layout->addWidget(BookLabel);
    layout->addWidget(ProgressBar);
    layout->addWidget(CancelBtn, 0, Qt::AlignRight);
    connect(CancelBtn, &QPushButton::clicked, this, [this] {
        cancel_->store(true);
        CancelBtn->setEnabled(false);
    });

    QPointer<TEpubExportForm> self(this);
    auto progress = std::make_shared<TPostedProgress>(
        self, cancel_,
        [](TEpubExportForm* form, int done, int total, QString name) { form->Progress(done, total, name); });
    const std::filesystem::path target(QFile::encodeName(folder).toStdString());
    RunInBackground<TEpubBatchResult>(
        this,
        [books = std::move(books), target, progress]() noexcept {
            try {
                return ConvertBooksToEpub(books, target, progress.get());
            } catch (const std::exception& e) {
                TEpubBatchResult failed;
                failed.Failures.push_back(e.what());
                return failed;
            }
        },
        [this](TEpubBatchResult result) { Finished(result); });
}

TEpubExportForm::~TEpubExportForm() {
    // A window closed while the job runs stops it; the files written stay whole.
    cancel_->store(true);
}

void TEpubExportForm::Progress(int done, int total, const QString& book) {
    ProgressBar->setMaximum(std::max(total, 1));
    ProgressBar->setValue(done);
    BookLabel->setText(book);
}

QStringList TEpubExportForm::SummaryLines(const TEpubBatchResult& result, size_t asked) {
    QStringList lines{MsgWith(rsEpubSaved, {std::to_string(result.Converted), std::to_string(asked)})};
    const size_t problems = result.Failures.size() + result.Warnings.size();
    if (problems > 0) lines << MsgWith(rsSummaryWarnings, {std::to_string(problems)});
    return lines;
}

QStringList TEpubExportForm::SummaryList(const TEpubBatchResult& result) {
    QStringList shown;
    for (const std::string& f : result.Failures)
        shown << ToQ(f);
    for (const std::string& w : result.Warnings)
        shown << ToQ(w);
    return shown;
}

void TEpubExportForm::Finished(const TEpubBatchResult& result) {
    QWidget* owner = parentWidget();
    (new TWorkSummaryForm(owner, session_, SummaryLines(result, asked_), SummaryList(result)))->show();
    close();
}
