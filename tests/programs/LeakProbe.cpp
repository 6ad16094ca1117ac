// Leaks on purpose, once from plain code and once from a handler that Qt's event loop runs (so Qt's
// frames sit below the allocation). The sanitizer build runs it under the suppressions its tests get:
// both leaks must still be reported, or the suppressions hide leaks of ours.
#include <QCoreApplication>
#include <QTimer>

namespace {

struct PlainRecord {
    char bytes[48];
};
struct HandlerRecord {
    char bytes[80];
};

PlainRecord* volatile plain = nullptr;
HandlerRecord* volatile handled = nullptr;

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    plain = new PlainRecord{};
    plain = nullptr;
    QTimer::singleShot(0, &application, [&application] {
        handled = new HandlerRecord{};
        handled = nullptr;
        application.quit();
    });
    return application.exec();
}
