// The minutes:seconds:frames edit control of the track layout dialogs. Its value is a sector
// count ((minutes × 60 + seconds) × 75 + frames); the field with the caret is stepped by the
// spin buttons and the keys (up and down wrap within the field, page keys step by up to 2,
// Home and End go to 0 and the field's maximum), a typed number larger than the field's
// maximum is refused, and every new value is offered to the owner, kept only when accepted.
#pragma once

#include <QAbstractSpinBox>
#include <cstdint>
#include <functional>

namespace vantrel::app {

class CMsfCtrl : public QAbstractSpinBox {
public:
    enum Field { kMinutes = 0, kSeconds = 1, kFrames = 2 };
    static constexpr int kFieldMaximum[3] = {99, 59, 74};
    // True when the owner accepts a new value (in sectors).
    using Validator = std::function<bool(int32_t sectors)>;

    explicit CMsfCtrl(QWidget* parent = nullptr);

    int32_t Sectors() const { return sectors_; }
    // Shows a value without asking the owner (the value the dialog starts from).
    void SetSectors(int32_t sectors);
    void SetRange(int32_t lowest, int32_t highest);
    void SetValidator(Validator validator) { validator_ = std::move(validator); }
    // The field the caret is in, and putting the caret into a field.
    Field CurrentField() const;
    void SetCurrentField(Field field);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Offers the value with `field` set to `value`; true when it was kept.
    bool Offer(Field field, int value);
    bool Offer(int32_t sectors);
    int FieldValue(Field field) const;
    void Show();

    int32_t sectors_ = 0;
    int32_t lowest_ = 0;
    int32_t highest_ = (99 * 60 + 59) * 75 + 74;
    Validator validator_;
};

}  // namespace vantrel::app
