import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { focusableIn, trapFocus } from '../../src/lib/focus/index.ts';

// The simulated document lays nothing out: an element counts as drawn here unless
// it or an ancestor is hidden.
beforeEach(() => {
  vi.spyOn(Element.prototype, 'getClientRects').mockImplementation(function (this: Element) {
    const list = this.closest('[hidden]') ? [] : [new DOMRect(0, 0, 10, 10)];
    return list as unknown as DOMRectList;
  });
});

const ended: (() => void)[] = [];
afterEach(() => {
  while (ended.length > 0) ended.pop()?.();
  document.body.innerHTML = '';
});

function start(container: HTMLElement): () => void {
  const end = trapFocus(container);
  ended.push(end);
  return end;
}

function panel(id: string, inner: string): HTMLElement {
  document.body.insertAdjacentHTML('beforeend', `<div id="${id}" tabindex="-1">${inner}</div>`);
  return document.getElementById(id)!;
}

const focusedId = () => document.activeElement?.id;

function tab(shiftKey = false): boolean {
  const event = new KeyboardEvent('keydown', {
    key: 'Tab',
    shiftKey,
    bubbles: true,
    cancelable: true,
  });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event.defaultPrevented;
}

describe('focusableIn', () => {
  const cases = [
    { name: 'link with an address', html: '<a href="#x">x</a>', reachable: true },
    { name: 'link without an address', html: '<a>x</a>', reachable: false },
    { name: 'enabled button', html: '<button>x</button>', reachable: true },
    { name: 'disabled button', html: '<button disabled>x</button>', reachable: false },
    { name: 'disabled field', html: '<input disabled />', reachable: false },
    { name: 'selector', html: '<select><option>a</option></select>', reachable: true },
    { name: 'text area', html: '<textarea></textarea>', reachable: true },
    { name: 'frame', html: '<iframe></iframe>', reachable: true },
    { name: 'editable', html: '<div contenteditable="true">x</div>', reachable: true },
    { name: 'not editable', html: '<div contenteditable="false">x</div>', reachable: false },
    { name: 'tab stop', html: '<div tabindex="0">x</div>', reachable: true },
    { name: 'tabindex -1', html: '<div tabindex="-1">x</div>', reachable: false },
    { name: 'in an inert part', html: '<div inert><button>x</button></div>', reachable: false },
    { name: 'not drawn', html: '<div hidden><button>x</button></div>', reachable: false },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const container = panel('p', c.html);
      expect(focusableIn(container).length).toBe(c.reachable ? 1 : 0);
    });
  }

  it('answers document order', () => {
    const container = panel(
      'p',
      '<input id="a" /><div><button id="b"></button></div><a id="c" href="#">c</a>',
    );
    expect(focusableIn(container).map((element) => element.id)).toEqual(['a', 'b', 'c']);
  });
});

describe('trapFocus', () => {
  it('focuses the marked element, else the first, else the container', () => {
    start(panel('one', '<button id="a"></button><input id="b" data-autofocus />'));
    expect(focusedId()).toBe('b');
    start(panel('two', '<button id="c"></button><button id="d"></button>'));
    expect(focusedId()).toBe('c');
    start(panel('three', '<p>nothing to reach</p>'));
    expect(focusedId()).toBe('three');
  });

  it('wraps Tab at both ends and lets it move inside', () => {
    start(panel('p', '<button id="a"></button><button id="b"></button><button id="c"></button>'));
    expect(focusedId()).toBe('a');
    expect(tab(true)).toBe(true);
    expect(focusedId()).toBe('c');
    expect(tab()).toBe(true);
    expect(focusedId()).toBe('a');
    expect(tab()).toBe(false);
  });

  it('keeps Tab on the container when nothing inside can take the focus', () => {
    start(panel('p', '<button disabled></button>'));
    expect(tab()).toBe(true);
    expect(focusedId()).toBe('p');
    expect(tab(true)).toBe(true);
    expect(focusedId()).toBe('p');
  });

  it('sends the focus back in when it lands outside, and leaves it alone once ended', () => {
    document.body.insertAdjacentHTML('beforeend', '<button id="outside"></button>');
    const end = start(panel('p', '<button id="a"></button><button id="b"></button>'));
    (document.getElementById('b') as HTMLElement).focus();
    (document.getElementById('outside') as HTMLElement).focus();
    expect(focusedId()).toBe('a');
    end();
    (document.getElementById('outside') as HTMLElement).focus();
    expect(focusedId()).toBe('outside');
  });

  it('returns the focus where it was, when that element is still there', () => {
    document.body.insertAdjacentHTML('beforeend', '<button id="opener"></button>');
    (document.getElementById('opener') as HTMLElement).focus();
    const end = start(panel('p', '<button id="a"></button>'));
    expect(focusedId()).toBe('a');
    end();
    expect(focusedId()).toBe('opener');

    (document.getElementById('opener') as HTMLElement).focus();
    const again = start(panel('q', '<button id="b"></button>'));
    document.getElementById('opener')!.remove();
    again();
    expect(focusedId()).toBe('b');
  });

  it('hands its return target to the panel that opened in its place', () => {
    document.body.insertAdjacentHTML('beforeend', '<button id="menu"></button>');
    (document.getElementById('menu') as HTMLElement).focus();
    const endFirst = start(panel('first', '<button id="a"></button>'));
    const endSecond = start(panel('second', '<button id="b"></button>'));
    expect(focusedId()).toBe('b');
    endFirst();
    expect(focusedId()).toBe('b');
    endSecond();
    expect(focusedId()).toBe('menu');
  });

  it('lets only the topmost trap act', () => {
    start(panel('lower', '<button id="a"></button><button id="b"></button>'));
    const endUpper = start(panel('upper', '<button id="c"></button><button id="d"></button>'));
    (document.getElementById('d') as HTMLElement).focus();
    expect(tab()).toBe(true);
    expect(focusedId()).toBe('c');
    expect(tab()).toBe(false);
    (document.getElementById('b') as HTMLElement).focus();
    expect(focusedId()).toBe('c');
    endUpper();
    (document.getElementById('b') as HTMLElement).focus();
    expect(tab()).toBe(true);
    expect(focusedId()).toBe('a');
  });
});
