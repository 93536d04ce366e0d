#pragma once

// Button pictures carry no words: their captions (a small glyph and a text, centred together)
// are drawn live over them, so the texts go through the translation like every other text.
// Which caption a picture gets is known by the picture's name; setImage attaches it.

#include <QLabel>
#include <QString>
#include <QWidget>

namespace toolkit {

struct CaptionStyle;

class PictureCaption final : public QWidget {
    Q_OBJECT
public:
    explicit PictureCaption(QLabel *imageView);

    // Takes the caption of `pictureName`; a picture without one hides the caption.
    void follow(const QString &pictureName);

    QString fullText() const;      // the translated caption
    QString displayedText() const; // the same, or elided with "…" where it does not fit
    QRectF textBox() const;        // where the text is drawn, in the picture's points
    bool showsGlyph() const;       // a long text leaves the glyph out

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Layout;
    Layout layout() const;

    const CaptionStyle *style_ = nullptr;
};

// The caption over an image view, if its picture has one.
PictureCaption *captionOf(const QLabel *imageView);
// Gives `imageView` the caption of `pictureName`, or none (called by setImage).
void captionPicture(QLabel *imageView, const QString &pictureName);

} // namespace toolkit
