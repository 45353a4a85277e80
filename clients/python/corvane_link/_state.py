"""The named states of a client's session, each set with the one table of its moves.

`Study` is what the client has seen of the study on its connection: it decides what a goto asks
with it and whether a wait may be held back by the study. `Wait` is where a wait for a goto known
by its serial stands: it decides what the wait asks next and what a restart of the study means
to it. Code reads a state and reports what it saw (a `Seen`, a `Read`); the state moves only by
its table, as h11 keeps a connection's states. A move that a table lacks is a fault of this
package, raised at once.
"""

from enum import Enum, unique
from typing import Mapping, TypeVar

__all__ = ["Study", "Seen", "STUDY_MOVES", "Wait", "Read", "WAIT_MOVES", "move"]


@unique
class Study(Enum):
    UNKNOWN = "nothing seen of it yet, or since the connection to it broke"
    STATUS_ONLY = "it answered progress as an unknown command: gotos are judged from status alone"
    PROGRESS = "it has progress; whether it holds a wait's reply back is not yet seen"
    HOLDS_WAITS = "it holds a wait's reply back until the move ends"
    ANSWERS_AT_ONCE = "it answers a wait at once: a wait asks again after a pause"


@unique
class Seen(Enum):
    LOST = "the connection broke: what the study said of itself may no longer hold"
    NO_PROGRESS = "progress answered as an unknown command"
    PROGRESS = "progress answered"
    HELD = "an unsettled wait answered once its time was up"
    AT_ONCE = "an unsettled wait answered well before its time"


# Whether the study holds a wait back is judged once, by the first unsettled wait: later ones
# keep what it found. A judgement made in the UNKNOWN state came from a study since lost.
STUDY_MOVES: Mapping[Study, Mapping[Seen, Study]] = {
    Study.UNKNOWN: {Seen.LOST: Study.UNKNOWN, Seen.NO_PROGRESS: Study.STATUS_ONLY, Seen.PROGRESS: Study.PROGRESS,
                    Seen.HELD: Study.UNKNOWN, Seen.AT_ONCE: Study.UNKNOWN},
    Study.STATUS_ONLY: {Seen.LOST: Study.UNKNOWN, Seen.NO_PROGRESS: Study.STATUS_ONLY, Seen.PROGRESS: Study.PROGRESS,
                        Seen.HELD: Study.STATUS_ONLY, Seen.AT_ONCE: Study.STATUS_ONLY},
    Study.PROGRESS: {Seen.LOST: Study.UNKNOWN, Seen.NO_PROGRESS: Study.STATUS_ONLY, Seen.PROGRESS: Study.PROGRESS,
                     Seen.HELD: Study.HOLDS_WAITS, Seen.AT_ONCE: Study.ANSWERS_AT_ONCE},
    Study.HOLDS_WAITS: {Seen.LOST: Study.UNKNOWN, Seen.NO_PROGRESS: Study.STATUS_ONLY,
                        Seen.PROGRESS: Study.HOLDS_WAITS, Seen.HELD: Study.HOLDS_WAITS,
                        Seen.AT_ONCE: Study.HOLDS_WAITS},
    Study.ANSWERS_AT_ONCE: {Seen.LOST: Study.UNKNOWN, Seen.NO_PROGRESS: Study.STATUS_ONLY,
                            Seen.PROGRESS: Study.ANSWERS_AT_ONCE, Seen.HELD: Study.ANSWERS_AT_ONCE,
                            Seen.AT_ONCE: Study.ANSWERS_AT_ONCE},
}


@unique
class Wait(Enum):
    # The goto's own wait: it sends the goto again to a study that took the port again in it.
    REPLY_IN_HAND = "the progress that went with the goto is in hand, to be read before asking"
    MOVING = "the move is under way"
    SETTLED = "the move has ended, its position not shown yet: asked again after a pause"
    SENDING_AGAIN = "another study took the port: the goto goes to it again, for the time left"
    # A later wait (wait_for_position): it cannot know that the goto was ever sent.
    LATER_MOVING = "the move is under way, in a later wait"
    LATER_SETTLED = "the move has ended, its position not shown yet, in a later wait: asked again after a pause"
    LOST = "another study took the port: the goto may be lost with the one before"


@unique
class Read(Enum):
    UNDER_WAY = "a progress of the goto's study, the move not ended"
    ENDED = "a progress of the goto's study, the move ended but its position not in the status"
    OTHER_STUDY = "a reply from a study of a later connection than the goto's"
    SENT_AGAIN = "the goto sent again, with the progress that gives its new serial"


WAIT_MOVES: Mapping[Wait, Mapping[Read, Wait]] = {
    Wait.REPLY_IN_HAND: {Read.UNDER_WAY: Wait.MOVING, Read.ENDED: Wait.SETTLED, Read.OTHER_STUDY: Wait.SENDING_AGAIN},
    Wait.MOVING: {Read.UNDER_WAY: Wait.MOVING, Read.ENDED: Wait.SETTLED, Read.OTHER_STUDY: Wait.SENDING_AGAIN},
    Wait.SETTLED: {Read.UNDER_WAY: Wait.MOVING, Read.ENDED: Wait.SETTLED, Read.OTHER_STUDY: Wait.SENDING_AGAIN},
    Wait.SENDING_AGAIN: {Read.SENT_AGAIN: Wait.REPLY_IN_HAND},
    Wait.LATER_MOVING: {Read.UNDER_WAY: Wait.LATER_MOVING, Read.ENDED: Wait.LATER_SETTLED,
                        Read.OTHER_STUDY: Wait.LOST},
    Wait.LATER_SETTLED: {Read.UNDER_WAY: Wait.LATER_MOVING, Read.ENDED: Wait.LATER_SETTLED,
                         Read.OTHER_STUDY: Wait.LOST},
    Wait.LOST: {},
}

State = TypeVar("State", bound=Enum)
Event = TypeVar("Event", bound=Enum)


def move(moves: Mapping[State, Mapping[Event, State]], state: State, event: Event) -> State:
    """The state that `event` moves `state` to."""
    try:
        return moves[state][event]
    except KeyError:
        raise RuntimeError(f"corvane_link fault: no move for {event} in {state}") from None
