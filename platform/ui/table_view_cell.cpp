/*
 * Draws and lays out a single table row. The cell keeps its content view, its labels and an
 * optional accessory view as subviews. It stores a selection amount from 0 to 1, which
 * showSelection and the fade tween in setSelected move, and which drawRect paints as a tint. The
 * table sets a Position so that grouped rows get rounded top or bottom corners.
 */
#include "platform/ui/table_view_cell.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

namespace {
// kMargin and kCheckmarkWidth must match the reservation in layoutSubviews and the drawing in
// drawRect. At width 320, a checkmark spans x 296 to 310.
constexpr float kMargin = 10;
constexpr float kCheckmarkWidth = 14;
constexpr float kGroupRadius = 8;
const gfx::Color kDetailColour = gfx::Color::rgb(0.22f, 0.33f, 0.53f);
const gfx::Color kBlueSelection = gfx::Color::rgb(0.02f, 0.45f, 0.91f);
const gfx::Color kGraySelection = gfx::Color::grey(0.72f);
const gfx::Color kCheckmarkColour = gfx::Color::rgb(0.20f, 0.31f, 0.52f);

std::shared_ptr<Label> makeLabel(gfx::Font font, gfx::Color colour) {
    auto label = std::make_shared<Label>();
    label->setBackgroundColor(gfx::Color::clear());
    label->setFont(font);
    label->setTextColor(colour);
    return label;
}

// A rectangle whose top corners, bottom corners, both or neither are rounded.
void addGroupShape(gfx::Context& c, const gfx::Rect& r, bool roundTop, bool roundBottom) {
    // The path runs clockwise in y-down coordinates: the left edge, the top-left arc from pi to
    // 1.5 pi, the top edge, then each corner in turn. A corner that is not rounded has a radius of
    // 0, so its arc is skipped and the lines meet at a square corner.
    constexpr float pi = std::numbers::pi_v<float>;
    const float t = roundTop ? kGroupRadius : 0, b = roundBottom ? kGroupRadius : 0;
    c.beginPath();
    c.moveTo(r.minX(), r.minY() + t);
    if (t > 0) {
        c.addArc(r.minX() + t, r.minY() + t, t, pi, 1.5f * pi, false);
    }
    c.addLineTo(r.maxX() - t, r.minY());
    if (t > 0) {
        c.addArc(r.maxX() - t, r.minY() + t, t, 1.5f * pi, 2 * pi, false);
    }
    c.addLineTo(r.maxX(), r.maxY() - b);
    if (b > 0) {
        c.addArc(r.maxX() - b, r.maxY() - b, b, 0, 0.5f * pi, false);
    }
    c.addLineTo(r.minX() + b, r.maxY());
    if (b > 0) {
        c.addArc(r.minX() + b, r.maxY() - b, b, 0.5f * pi, pi, false);
    }
    c.closePath();
}

}  // namespace

// Bold text is 17 points in Value1 and 20 in the default style. Only Value1 gets a detail label,
// so detailTextLabel_ stays null otherwise.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View({0, 0, 320, 44}), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setOpaque(false);
    contentView_ = std::make_shared<View>(bounds());  // joins the cell in ensureContentView
    const bool value1 = style == TableViewCellStyle::Value1;
    textLabel_ = makeLabel(gfx::Font::boldSystem(value1 ? 17 : 20), gfx::Color::black());
    contentView_->addSubview(textLabel_);
    if (value1) {
        detailTextLabel_ = makeLabel(gfx::Font::system(17), kDetailColour);
        detailTextLabel_->setTextAlignment(TextAlignment::Right);
        contentView_->addSubview(detailTextLabel_);
    }
}

void TableViewCell::ensureContentView() {
    // Not in the constructor: a view owned by no shared_ptr yet cannot be a superview.
    if (contentView_->superview().get() != this) {
        // Index 0 keeps the content view beneath any accessory view that was added before it.
        insertSubview(contentView_, 0);
    }
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    if (type != accessoryType_) {
        accessoryType_ = type;
        setNeedsLayout();
        setNeedsDisplay();
    }
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    if (view == accessoryView_) {
        return;
    }
    // The old view is removed only if this cell is still its superview, so a view that was moved
    // elsewhere is left where it is.
    if (accessoryView_ && accessoryView_->superview().get() == this) {
        accessoryView_->removeFromSuperview();
    }
    accessoryView_ = std::move(view);
    if (accessoryView_) {
        // The content view goes in first, so the accessory view added next sits above it.
        ensureContentView();
        addSubview(accessoryView_);
    }
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style) {
    selectionStyle_ = style;
    setNeedsDisplay();
}

bool TableViewCell::selectionShows() const {
    // The tint counts as showing only above half strength. During a fade from 1, the text turns
    // back from white once selection_ drops below 0.5.
    return selectionStyle_ != TableViewCellSelectionStyle::None && selection_ > 0.5f;
}

void TableViewCell::showSelection(float amount) {
    const bool showedBefore = selectionShows();
    selection_ = amount;
    // Label colours are changed only when the shown state flips, not on every frame of a fade.
    if (showedBefore != selectionShows()) {
        // Text turns white over a selection.
        const bool white = selectionShows();
        textLabel_->setTextColor(white ? gfx::Color::white() : gfx::Color::black());
        if (detailTextLabel_) {
            detailTextLabel_->setTextColor(white ? gfx::Color::white() : kDetailColour);
        }
    }
    setNeedsDisplay();
}

void TableViewCell::setSelected(bool selected, Animated animated) {
    selected_ = selected;
    // fade_ is moved out before stop(), so the member is already empty while the old tween stops.
    if (fade_) {
        auto fade = std::move(fade_);
        fade->stop();
    }
    // A row pressed but not selected still shows, because highlighted_ counts as well.
    const bool shows = selected_ || highlighted_;
    // A fade is used only when the tint goes away, is animated, is visible and the cell is in a
    // window. Otherwise the amount snaps straight to 0 or 1.
    if (!shows && animated == Animated::Yes && selection_ > 0 && window()) {
        std::weak_ptr<View> weak = weak_from_this();
        // The fade starts from the current amount, so a half-faded cell goes on from where it
        // stands.
        const float from = selection_;
        fade_ = Tween::start(kDeselectDuration, [weak, this, from](double t) {
            // The weak pointer is checked before `this` is used, in case the cell is gone while
            // the tween still runs.
            if (weak.lock()) {
                showSelection(static_cast<float>(from * (1 - t)));
            }
        });
        return;
    }
    showSelection(shows ? 1 : 0);
}

void TableViewCell::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) {
        return;
    }
    highlighted_ = highlighted;
    // With Animated::No by default, this recomputes selected or highlighted. Lifting a finger off
    // a row that is not selected therefore drops the tint at once.
    setSelected(selected_);
}

void TableViewCell::prepareForReuse() {
    textLabel_->setText("");
    if (detailTextLabel_) {
        detailTextLabel_->setText("");
    }
    setAccessoryType(TableViewCellAccessoryType::None);
    setAccessoryView(nullptr);
    // The highlight is cleared before setSelected, so the selection is computed as off and set to
    // 0 without a fade.
    highlighted_ = false;
    setSelected(false);
}

void TableViewCell::setPosition(Position position) {
    if (position != position_) {
        position_ = position;
        setNeedsDisplay();
    }
}

void TableViewCell::layoutSubviews() {
    ensureContentView();
    const gfx::Rect b = bounds();
    // right is the right edge of the text area. Example: width 320 with no accessory gives right
    // 310, content width 320, and a text label from x 10, 300 wide.
    float right = b.width() - kMargin;
    if (accessoryView_) {
        const gfx::Rect f = accessoryView_->frame();
        accessoryView_->setFrame(
            {right - f.width(), std::floor((b.height() - f.height()) / 2), f.width(), f.height()});
        right -= f.width() + kMargin;
    } else if (accessoryType_ != TableViewCellAccessoryType::None) {
        // A checkmark reserves 24. At width 320, right becomes 286, the content view 296 wide, and
        // the text 276.
        right -= kCheckmarkWidth + kMargin;
    }
    contentView_->setFrame({0, 0, std::max(0.0f, right + kMargin), b.height()});
    const float width = std::max(0.0f, right - kMargin);
    if (detailTextLabel_) {
        // In Value1 the text takes its fitted width, capped at the room available. The detail
        // fills from 10 past the text up to right. Example: text fitting 100 with no accessory
        // gives a detail from 120, 190 wide.
        const float text = std::min(width, textLabel_->sizeThatFits({}).width);
        textLabel_->setFrame({kMargin, 0, text, b.height()});
        const float detailLeft = kMargin + text + kMargin;
        detailTextLabel_->setFrame({detailLeft, 0, std::max(0.0f, right - detailLeft), b.height()});
    } else {
        textLabel_->setFrame({kMargin, 0, width, b.height()});
    }
}

void TableViewCell::drawRect(const gfx::Rect&) {
    gfx::Context& c = *currentGraphicsContext();
    const gfx::Rect b = bounds();
    const gfx::Color separator = gfx::Color::grey(0.80f);
    // A None style paints no tint even when selection_ is above 0.
    const float shown = selectionStyle_ == TableViewCellSelectionStyle::None ? 0 : selection_;
    const gfx::Color selection =
        selectionStyle_ == TableViewCellSelectionStyle::Gray ? kGraySelection : kBlueSelection;
    if (position_ == Position::Plain) {
        c.setFillColor(gfx::Color::white());
        c.fillRect(b);
        if (shown > 0) {
            c.setFillColor(selection.withAlpha(shown));
            c.fillRect(b);
        }
        c.setFillColor(gfx::Color::grey(0.88f));
        c.fillRect({b.x(), b.maxY() - 1, b.width(), 1});
    } else {
        const bool top = position_ == Position::Single || position_ == Position::Top;
        const bool bottom = position_ == Position::Single || position_ == Position::Bottom;
        // The half-point insets put the 1-point outline stroke inside the bounds on the sides and
        // on the rounded ends.
        const gfx::Rect shape = b.insetBy(0.5f, 0).offsetBy(0, 0);
        const gfx::Rect outline{shape.x(), b.y() + (top ? 0.5f : 0), shape.width(),
                                b.height() - (top ? 0.5f : 0) - (bottom ? 0.5f : 0)};
        // The layers go in order: a white fill, then the tint, then the outline stroked last so it
        // stays on top. The shape is built again for each layer.
        addGroupShape(c, outline, top, bottom);
        c.setFillColor(gfx::Color::white());
        c.fillPath();
        if (shown > 0) {
            addGroupShape(c, outline, top, bottom);
            c.setFillColor(selection.withAlpha(shown));
            c.fillPath();
        }
        addGroupShape(c, outline, top, bottom);
        c.setStrokeColor(gfx::Color::grey(0.67f));
        c.setLineWidth(1);
        c.strokePath();
        // Only rows that are not the last in their group draw an inner separator, 1 point in from
        // each side.
        if (!bottom) {
            c.setFillColor(separator);
            c.fillRect({b.x() + 1, b.maxY() - 1, b.width() - 2, 1});
        }
    }
    // A set accessory view replaces the drawn checkmark or chevron.
    if (!accessoryView_ && accessoryType_ == TableViewCellAccessoryType::Checkmark) {
        const float x = b.maxX() - kMargin - kCheckmarkWidth, y = b.midY();
        c.setStrokeColor(selectionShows() ? gfx::Color::white() : kCheckmarkColour);
        c.setLineWidth(3);
        c.setLineCap(gfx::LineCap::Round);
        c.setLineJoin(gfx::LineJoin::Round);
        c.beginPath();
        c.moveTo(x, y);
        c.addLineTo(x + 5, y + 5);
        c.addLineTo(x + kCheckmarkWidth, y - 7);
        c.strokePath();
    } else if (!accessoryView_ &&
               accessoryType_ == TableViewCellAccessoryType::DisclosureIndicator) {
        // The chevron's tip is 6 in from the right margin. At width 320 it spans x 299 to 304,
        // inside the room layoutSubviews reserves.
        const float x = b.maxX() - kMargin - 6, y = b.midY();
        c.setStrokeColor(selectionShows() ? gfx::Color::white() : gfx::Color::grey(0.5f));
        c.setLineWidth(3);
        c.beginPath();
        c.moveTo(x - 5, y - 6);
        c.addLineTo(x, y);
        c.addLineTo(x - 5, y + 6);
        c.strokePath();
    }
}

}  // namespace ui
