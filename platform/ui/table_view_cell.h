// A row of a table view: a content view holding a text label (and, in the Value1 style, a
// detail label on the right), an accessory (a checkmark) or an accessory view (a switch, a
// button) at the right edge, and the blue or grey selection shown while the row is pressed or
// selected. Cells are made by the table's data source and reused by their identifier: a cell
// that scrolls out of sight or is reloaded is emptied (prepareForReuse: no text, no detail,
// no accessory or accessory view, not selected) before the data source gets it back, so a
// reused cell shows only what the new row gives it.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/label.h"
#include "platform/ui/tween.h"
#include "platform/ui/view.h"

namespace ui {

enum class TableViewCellStyle { Default, Value1 };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, Checkmark };
enum class TableViewCellSelectionStyle { None, Blue, Gray };

class TableViewCell : public View {
  public:
    static constexpr double kDeselectDuration = 0.3;

    TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
    // The detail on the right in the Value1 style; null in the default style.
    const std::shared_ptr<Label>& detailTextLabel() const { return detailTextLabel_; }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    // Shown instead of the accessory type when set.
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style);

    bool isSelected() const { return selected_; }
    // Animated, a selection going away fades over kDeselectDuration.
    void setSelected(bool selected, Animated animated = Animated::No);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    // Empties the cell for its next row; subclasses that add content of their own clear it
    // here too (calling this one).
    virtual void prepareForReuse();

  protected:
    void layoutSubviews() override;
    void drawRect(const gfx::Rect& rect) override;

  private:
    friend class TableView;
    // Where the cell stands in a grouped section (its corners), or Plain.
    enum class Position { Plain, Single, Top, Middle, Bottom };
    void setPosition(Position position);
    void ensureContentView();
    void showSelection(float amount);
    bool selectionShows() const;

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
    bool selected_ = false;
    bool highlighted_ = false;
    float selection_ = 0;  // how much of the selection shows, 0 to 1
    std::shared_ptr<Tween> fade_;
    Position position_ = Position::Plain;
};

}  // namespace ui
