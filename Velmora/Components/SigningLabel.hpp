#pragma once

#include <string>

#include <QColor>
#include <QString>
#include <QWidget>

#include "Ostrakit/Records/SigningInfo.hpp"

class QLabel;

namespace velmora::app {

class SymbolLabel;

// How a program is signed, in one line: a symbol that rates the signature at a glance and the kind in
// German, followed by " · Team <identifier>" when a team is known. The developer's name is not shown.
class SigningLabel : public QWidget {
    Q_OBJECT
  public:
    struct Look {
        QString kindText;
        std::string systemImage;
        QColor color;
        friend bool operator==(const Look&, const Look&) = default;
    };

    explicit SigningLabel(const ostrakit::SigningInfo& signing, QWidget* parent = nullptr);

    void setSigning(const ostrakit::SigningInfo& signing);
    const ostrakit::SigningInfo& signing() const { return signing_; }

    QString text() const;
    QString symbol() const;
    QColor color() const;

    // Notarisation matters only for a Developer ID signature.
    static Look look(const ostrakit::SigningInfo& signing);
    static QString title(const ostrakit::SigningInfo& signing);

  private:
    void apply();

    ostrakit::SigningInfo signing_;
    SymbolLabel* symbol_;
    QLabel* text_;
};

}  // namespace velmora::app
