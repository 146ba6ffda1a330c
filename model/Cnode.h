// Parameter tree nodes: groups (Cnode) and their value leaves (Cparam).
#pragma once

#include <juce_events/juce_events.h>
#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>

#include <cstddef>
#include <functional>
#include <string>

/** Node kinds: group kinds below 0x40, parameter types with bit 0x40 set. */
enum NodeKind
{
    kindRoot = 0,
    kindChannel = 1,
    kindPeq = 2,
    kindXover = 3,
    kindDeq = 4,
    kindDelay = 5,
    kindLimiter = 6,
    kindAmpmode = 9,
    kindSpeaker = 10,

    paramInt = 0x40,
    paramEnum = 0x41,
    paramLinear = 0x42,
    paramLog = 0x43,
    paramFlag = 0x40
};

/** Id bits that tell the three groups of a dynamic EQ band apart. */
enum : int
{
    deqCompBit = 0x10000,
    deqTimeBit = 0x20000,
    deqFiltBit = 0x40000
};

//==============================================================================
/** A node of the parameter tree. Children form a ring: first child, next, ...,
    last child, whose next is the parent. A node owns its children.
    Change broadcasts are asynchronous: pages listen and refresh later. */
class Cnode : public juce::ChangeBroadcaster
{
public:
    Cnode (const char* name, int kind, int id);
    /** Makes a numbered node ("1" to "8"). */
    Cnode (int number, int kind, int id);
    ~Cnode() override;

    /** Appends a child at the end of the ring and takes ownership of it. */
    void addChild (Cnode* child);

    /** Gives every descendant its full OSC address from its parent's. */
    void buildAddresses();

    /** Looks a descendant up by a path without the leading "/" ("channel/1/peq/3").
        Components match by prefix; the search stops at the first character that is
        neither a letter nor a digit nor "/". Returns nullptr when nothing matches. */
    Cnode* find (const char* path, std::size_t length) const;
    Cnode* find (const char* path) const;

    /** OSC type tags of the parameter children in ring order ("sfff"). */
    std::string typeTags() const;

    /** Calls visit with every node that holds parameters, depth first in ring order. */
    void visitGroups (const std::function<void (Cnode&)>& visit);

    /** Applies a received message's arguments: all are read and checked first (oscpack's
        missing/wrong type/too many argument exceptions), then applied with one change broadcast.
        Enumerations take the text as text, floats go through setValue, integers are clamped. */
    virtual void receive (osc::ReceivedMessageArgumentIterator begin, osc::ReceivedMessageArgumentIterator end);

    /** Builds this group's message for address and hands it to thePacketSink. */
    virtual void send (const char* address);

    /** Appends this group's arguments (text, getValue, getPosition by type) to a message. */
    void appendArguments (osc::OutboundPacketStream& stream) const;

    /** Group: reads the parameters from argument text; 0 on success, -1 when a parameter
        reads nothing. Parameter: the number of characters read. */
    virtual int readText (const char* text);

    /** Group: writes " value value ..." into out (NUL-terminated), returns 0.
        Parameter: returns the number of characters written. */
    virtual int writeText (char* out, std::size_t size);

    bool isParameter() const noexcept       { return (kind & paramFlag) != 0; }
    bool holdsParameters() const noexcept   { return firstChild != this && firstChild->isParameter(); }

    int getKind() const noexcept            { return kind; }
    int getId() const noexcept              { return id; }
    const char* getName() const noexcept    { return name.c_str(); }
    const char* getAddress() const noexcept { return address.c_str(); }
    int getAddressLength() const noexcept   { return static_cast<int> (address.size()); }
    Cnode* getParent() const noexcept       { return parent; }

    /** Ring access: first child (this when there is none) and next sibling (parent after the last). */
    Cnode* getFirstChild() const noexcept   { return firstChild; }
    Cnode* getNext() const noexcept         { return next; }

    /** Iterates the children of a node: for (auto* c = n.firstChildOrNull(); c; c = n.childAfter (c)). */
    Cnode* firstChildOrNull() const noexcept { return firstChild != this ? firstChild : nullptr; }
    Cnode* childAfter (const Cnode* child) const noexcept { return child->next != this ? child->next : nullptr; }

private:
    Cnode* next;
    Cnode* firstChild;
    Cnode* parent = nullptr;
    int kind;
    int id;
    std::string name;
    std::string address;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Cnode)
};

//==============================================================================
/** The only leaf: one value held as an integer position 0..N. A logarithmic parameter
    has 1000 fine positions per coarse step; knobs and handles work on coarse positions. */
class Cparam final : public Cnode
{
public:
    /** Enumerated: texts is a table of count texts. */
    Cparam (const char* name, int groupKind, const char* const* texts, int count);
    /** Integer 0..maximum, format "%d". */
    Cparam (const char* name, int groupKind, int maximum);
    /** Linear lo..hi over positions 0..positions. */
    Cparam (const char* name, int groupKind, float lo, float hi, int positions, const char* format);
    /** Logarithmic lo..hi with coarseSteps coarse steps (N = 1000 x coarseSteps). */
    Cparam (const char* name, int groupKind, float lo, float hi, int coarseSteps, const char* format, bool logarithmic);

    float getValue() const noexcept;
    /** Sets the nearest position for v, clamped to 0..N; a NaN leaves the position as it is. */
    void setValue (float v) noexcept;

    /** Coarse position (position / 1000 for a logarithmic parameter). */
    int getPosition() const noexcept;
    /** Sets a coarse position, clamped to 0..N. */
    void setPosition (int coarse) noexcept;

    /** The raw position, fine steps included. */
    int getRawPosition() const noexcept     { return position; }
    /** Sets the raw position, fine steps included, clamped to 0..N. */
    void setRawPosition (int raw) noexcept  { position = raw < 0 ? 0 : (raw > maxPosition ? maxPosition : raw); }
    int getMaxPosition() const noexcept     { return maxPosition; }

    /** The current text of an enumerated parameter (empty when the position is off the table). */
    const char* getText() const noexcept;
    const char* const* getTexts() const noexcept { return texts; }
    /** The number format of a non-enumerated parameter ("%d", "%k1f", ...). */
    const char* getFormat() const noexcept       { return format; }

    int readText (const char* text) override;
    int writeText (char* out, std::size_t size) override;

private:
    /** The value the parameter's own text reads as. */
    float textValue();
    void keepTextStable (float read);

    int maxPosition = 0;
    float lo = 0.0f;
    float hiOrStep = 0.0f;
    float logHi = 0.0f;
    int position = 0;
    const char* format = nullptr;
    const char* const* texts = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Cparam)
};
