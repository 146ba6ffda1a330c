// Parameter tree nodes: ring of children, addresses, lookup, text of groups and values.
#include "Cnode.h"
#include "EditObserver.h"

#include "NumberText.h"
#include "OscPacket.h"
#include "SendRules.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

// A new node is a ring of its own: firstChild pointing to the node itself means that it has no
// children, and next stays so until addChild links it.
Cnode::Cnode (const char* nodeName, int nodeKind, int nodeId)
    : next (this), firstChild (this), kind (nodeKind), id (nodeId), name (nodeName)
{
}

Cnode::Cnode (int number, int nodeKind, int nodeId)
    : next (this), firstChild (this), kind (nodeKind), id (nodeId)
{
    // Twelve characters hold the longest 32-bit int, "-2147483648", and its terminator.
    char buffer[12];
    kprintf (buffer, sizeof (buffer), "%d", number);
    name = buffer;
}

Cnode::~Cnode()
{
    Cnode* child = firstChildOrNull();
    while (child != nullptr)
    {
        // The successor is read before the delete, because it is stored in the child itself.
        // Children must come from new, as they are deleted here.
        Cnode* following = childAfter (child);
        delete child;
        child = following;
    }
}

// The new child's next points back to the parent and closes the ring. With A present, adding B
// turns A -> parent into A -> B -> parent. The child must not already belong to another node,
// since it is not unlinked there.
void Cnode::addChild (Cnode* child)
{
    child->parent = this;
    child->next = this;

    if (firstChild == this)
    {
        firstChild = child;
        return;
    }

    Cnode* last = firstChild;
    while (last->next != this)
        last = last->next;
    last->next = child;
}

// Works downwards from this node's own address: an empty root address gives "/channel", then
// "/channel/1". Call it once the tree is complete; a child added later has no address until it
// runs again.
void Cnode::buildAddresses()
{
    for (Cnode* child = firstChildOrNull(); child != nullptr; child = childAfter (child))
    {
        child->address = address + "/" + child->name;
        child->buildAddresses();
    }
}

// Goes down one level per path component. The text need not end at length, so an address can be
// looked up inside a longer line: "channel/1 5" finds node 1 of channel.
Cnode* Cnode::find (const char* path, std::size_t length) const
{
    const Cnode* current = this;
    std::size_t pos = 0;

    for (;;)
    {
        std::size_t end = pos;
        while (end < length && std::isalnum (static_cast<unsigned char> (path[end])))
            ++end;

        const std::size_t componentLength = end - pos;
        // An empty component fails the lookup, so a leading, doubled or trailing "/" gives
        // nullptr.
        if (componentLength == 0)
            return nullptr;

        Cnode* match = nullptr;
        for (Cnode* child = current->firstChildOrNull(); child != nullptr; child = current->childAfter (child))
        {
            // Only the characters given are compared, and the first hit in ring order wins: "ch"
            // finds "channel", and "1" would find "10" if that came before "1". The order of
            // addChild calls therefore matters.
            if (std::strncmp (child->name.c_str(), path + pos, componentLength) == 0)
            {
                match = child;
                break;
            }
        }
        if (match == nullptr)
            return nullptr;

        if (end < length && path[end] == '/')
        {
            current = match;
            pos = end + 1;
            continue;
        }
        return match;
    }
}

Cnode* Cnode::find (const char* path) const
{
    return path != nullptr ? find (path, std::strlen (path)) : nullptr;
}

// The letters must agree with what appendArguments writes and receive expects: an enumeration
// travels as its text, hence 's', and both float scales as 'f'.
std::string Cnode::typeTags() const
{
    std::string tags;
    for (Cnode* child = firstChildOrNull(); child != nullptr; child = childAfter (child))
    {
        switch (child->kind)
        {
            case paramInt: tags += 'i'; break;
            case paramEnum: tags += 's'; break;
            case paramLinear:
            case paramLog: tags += 'f'; break;
            default: break;
        }
    }
    return tags;
}

void Cnode::visitGroups (const std::function<void (Cnode&)>& visit)
{
    // The first child decides for the whole group, and the walk does not go below a group that
    // holds parameters.
    if (holdsParameters())
    {
        visit (*this);
        return;
    }
    for (Cnode* child = firstChildOrNull(); child != nullptr; child = childAfter (child))
        child->visitGroups (visit);
}

// Works in two passes, so a message with a missing, surplus or wrongly typed argument throws
// before a single parameter has changed.
void Cnode::receive (osc::ReceivedMessageArgumentIterator begin, osc::ReceivedMessageArgumentIterator end)
{
    if (! holdsParameters())
        return;

    struct Received { char tag; const char* text; float number; osc::int32 integer; };
    // One slot for each parameter child; a group with more than nine needs a larger array.
    Received values[9];
    int count = 0;

    auto argument = begin;
    for (Cnode* child = firstChildOrNull(); child != nullptr; child = childAfter (child), ++count)
    {
        // Tested before the argument is read, as the end iterator must not be dereferenced.
        if (argument == end)
            throw osc::MissingArgumentException();
        Received& v = values[count];
        switch (child->kind)
        {
            case paramEnum: v.tag = 's'; v.text = argument->AsString(); break;
            case paramInt: v.tag = 'i'; v.integer = argument->AsInt32(); break;
            default: v.tag = 'f'; v.number = argument->AsFloat(); break;
        }
        ++argument;
    }
    if (argument != end)
        throw osc::ExcessArgumentException();

    count = 0;
    for (Cnode* child = firstChildOrNull(); child != nullptr; child = childAfter (child), ++count)
    {
        auto& param = static_cast<Cparam&> (*child);
        const Received& v = values[count];
        // A text that is not in the table leaves the parameter at its old position.
        if (v.tag == 's')
            param.readText (v.text);
        else if (v.tag == 'i')
            param.setPosition (v.integer);
        else
            param.setValue (v.number);
    }
    sendChangeMessage();
}

// Follows ring order, the same order in which receive assigns arguments to children. The cast
// relies on the children all being parameters, which send checks first.
void Cnode::appendArguments (osc::OutboundPacketStream& stream) const
{
    for (Cnode* child = firstChildOrNull(); child != nullptr; child = childAfter (child))
    {
        const auto& param = static_cast<const Cparam&> (*child);
        switch (child->kind)
        {
            case paramEnum: stream << param.getText(); break;
            case paramInt: stream << static_cast<osc::int32> (param.getPosition()); break;
            default: stream << param.getValue(); break;
        }
    }
}

EditObserver* theEditObserver = nullptr;

void Cnode::send (const char* address)
{
    // The speaker load is never sent, whoever asks: the amplifier does not answer it.
    if (! holdsParameters() || send_rules::isSpeaker (address))
        return;
    // The observer is told before the sink is tested, so edits made with no sink set are still
    // noticed.
    if (theEditObserver != nullptr)
        theEditObserver->groupSent (*this);
    if (thePacketSink == nullptr)
        return;
    thePacketSink->queuePacket (OscPacket::build (address, [this] (osc::OutboundPacketStream& s) { appendArguments (s); }));
}

// Reads values separated by spaces into the children in ring order. Text that ends early still
// returns 0 and leaves the remaining parameters as they were; after -1 the parameters already read
// keep their new values.
int Cnode::readText (const char* text)
{
    if (text == nullptr)
        return -1;

    const char* p = text;
    for (Cnode* child = firstChildOrNull(); child != nullptr; child = childAfter (child))
    {
        while (*p == ' ')
            ++p;

        const int count = child->readText (p);
        if (count < 1)
            return -1;
        // Sent for each parameter, so those read before a later failure are announced too. JUCE
        // merges messages still pending into one callback.
        sendChangeMessage();

        // An unmatched enumeration reports its table's last text length; never step past the end.
        p += strnlen (p, static_cast<std::size_t> (count));
        if (*p != ' ')
            return 0;
        ++p;
    }
    return 0;
}

// Puts a space before each value, the first included: 5 and 12 give " 5 12". Output stops when the
// buffer is full and the result is still 0, so a cut text is not reported.
int Cnode::writeText (char* out, std::size_t size)
{
    if (out == nullptr || size == 0)
        return 0;

    std::size_t used = 0;
    out[0] = 0;
    for (Cnode* child = firstChildOrNull(); child != nullptr; child = childAfter (child))
    {
        // Needs room for the space and the terminator.
        if (used + 1 >= size)
            break;
        out[used++] = ' ';
        out[used] = 0;
        const int count = child->writeText (out + used, size - used);
        if (count <= 0)
            break;
        used += static_cast<std::size_t> (count);
    }
    return 0;
}

//==============================================================================
Cparam::Cparam (const char* paramName, int groupKind, const char* const* textTable, int count)
    : Cnode (paramName, paramEnum, groupKind), maxPosition (count - 1), texts (textTable)
{
}

Cparam::Cparam (const char* paramName, int groupKind, int maximum)
    : Cnode (paramName, paramInt, groupKind), maxPosition (maximum), format ("%d")
{
}

Cparam::Cparam (const char* paramName, int groupKind, float low, float high, int positions, const char* fmt)
    : Cnode (paramName, paramLinear, groupKind), maxPosition (positions), lo (low), hiOrStep (high), format (fmt)
{
}

// The unnamed bool only selects this overload. hiOrStep holds the logarithmic step per fine
// position here, not the upper limit, which goes to logHi. low must be above 0, since the ratio is
// divided by it and passed to log.
Cparam::Cparam (const char* paramName, int groupKind, float low, float high, int coarseSteps, const char* fmt, bool)
    : Cnode (paramName, paramLog, groupKind),
      maxPosition (1000 * coarseSteps),
      lo (low),
      hiOrStep (std::log (high / low) / static_cast<float> (1000 * coarseSteps)),
      logHi (high),
      format (fmt)
{
}

float Cparam::getValue() const noexcept
{
    switch (getKind())
    {
        case paramLinear:
        {
            // With -12 to 12 over 240 positions, position 130 gives 24 * 130 / 240 - 12 = 1. The
            // limit below catches rounding that would pass the top.
            const float v = (hiOrStep - lo) * static_cast<float> (position) / static_cast<float> (maxPosition) + lo;
            return v > hiOrStep ? hiOrStep : v;
        }
        case paramLog:
        {
            // Equal steps multiply the value by equal factors: from 20 to 20000 with 100 coarse
            // steps, fine position 50000 of 100000 gives about 632, the geometric middle.
            const float v = lo * static_cast<float> (std::exp (static_cast<double> (static_cast<float> (position) * hiOrStep)));
            return v > logHi ? logHi : v;
        }
        default:
            return static_cast<float> (position);
    }
}

void Cparam::setValue (float v) noexcept
{
    if (std::isnan (v))
        return;

    float x = v;
    switch (getKind())
    {
        case paramLinear:
            // Adding a half makes the later truncation round to the nearest position: 1.04 on a
            // scale of -12 to 12 with 240 positions gives 130.9, so 130. Integers and enumerations
            // get no half and are cut.
            x = (v - lo) * static_cast<float> (maxPosition) / (hiOrStep - lo) + 0.5f;
            break;
        case paramLog:
            // Zero and negative values have no usable logarithm and go to the lowest position.
            if (v <= 0.0f)
            {
                position = 0;
                return;
            }
            x = static_cast<float> (std::log (static_cast<double> (v / lo))) / hiOrStep + 0.5f;
            break;
        default:
            break;
    }

    // Clamp before converting: a float beyond the int range has no defined conversion.
    if (! (x > 0.0f))
        position = 0;
    else if (x >= static_cast<float> (maxPosition))
        position = maxPosition;
    else
        position = static_cast<int> (x);
}

int Cparam::getPosition() const noexcept
{
    // Cuts off the fine steps: raw position 1999 is coarse position 1. Passing the result back to
    // setPosition therefore loses them.
    return getKind() == paramLog ? position / 1000 : position;
}

void Cparam::setPosition (int coarse) noexcept
{
    // Multiplied as long long, because a large coarse value times 1000 would overflow an int
    // before the clamp.
    const long long fine = getKind() == paramLog ? static_cast<long long> (coarse) * 1000 : coarse;
    position = fine < 0 ? 0 : (fine > maxPosition ? maxPosition : static_cast<int> (fine));
}

const char* Cparam::getText() const noexcept
{
    if (texts == nullptr || position < 0 || position > maxPosition)
        return "";
    return texts[position];
}

int Cparam::readText (const char* text)
{
    if (text == nullptr)
        return 0;

    switch (getKind())
    {
        case paramInt:
        {
            std::int32_t value = 0;
            const int count = kscanInt (text, value);
            // Text from a file may carry any integer; the amplifier must only ever see its range.
            position = value < 0 ? 0 : (value > maxPosition ? maxPosition : value);
            return count;
        }
        case paramEnum:
        {
            // The first entry that the text starts with wins, so an entry beginning with another
            // one must stand before it in the table: with "A" ahead of "AB", "AB" reads as "A".
            for (int i = 0; i <= maxPosition; ++i)
            {
                const std::size_t length = std::strlen (texts[i]);
                if (std::strncmp (text, texts[i], length) == 0)
                {
                    position = i;
                    return static_cast<int> (length);
                }
            }
            // No entry matched: the position stays, and a length above zero lets the group's
            // readText go on to the next value.
            return static_cast<int> (std::strlen (texts[maxPosition]));
        }
        default:
        {
            float value = 0.0f;
            const int count = kscanFloat (text, value);
            setValue (value);
            if (count > 0)
                keepTextStable (value);
            return count;
        }
    }
}

// Writes the current value and reads it back through the same functions a saved text passes
// through, so the result includes the rounding or cutting of the format.
float Cparam::textValue()
{
    char text[32];
    writeText (text, sizeof (text));
    const char* p = text;
    while (*p == ' ')
        ++p;
    float value = 0.0f;
    kscanFloat (p, value);
    return value;
}

// Expects setValue to have chosen the nearest position already, and moves it by one step at most.
void Cparam::keepTextStable (float read)
{
    // A text cut rather than rounded (the k form: "15k79") can have its nearest position just
    // below it, which writes one step less ("15k78"). The neighbour towards the text is taken
    // when it writes exactly what was read, so saving a loaded file never moves a value.
    const float written = textValue();
    // Exact comparison works because both numbers come from kscanFloat.
    if (written == read)
        return;
    const int neighbour = written < read ? position + 1 : position - 1;
    if (neighbour < 0 || neighbour > maxPosition)
        return;
    const int nearest = position;
    // The neighbour is set on trial, since textValue works on the current position; if its text
    // differs from the one read, the nearest position is restored.
    position = neighbour;
    if (textValue() != read)
        position = nearest;
}

// Writes a logarithmic value from its fine position, so steps between coarse positions are kept as
// far as the format shows them.
int Cparam::writeText (char* out, std::size_t size)
{
    switch (getKind())
    {
        case paramInt: return kprintf (out, size, format, position);
        case paramEnum: return kprintf (out, size, "%s", getText());
        default: return kprintf (out, size, format, static_cast<double> (getValue()));
    }
}
