// The overlay's single state record. Host events, page input and the
// settings channel change it; the frame reads it.

export const DEFAULT_LEFT_COLOR = '#ff3da7';
export const DEFAULT_RIGHT_COLOR = '#4cc2ff';

export function createState() {
  return {
    mouse: { x: 0, y: 0, left: false, right: false, middle: false },
    prevButtons: { left: false, right: false },
    spotlightOn: true,
    spotlightRadius: 130,
    dimAlpha: 0.55,
    edgeBlur: 0.3,
    annotationMode: false,
    arrows: [],
    drawing: null,
    drawingEnding: false, // arrow mode ended during this drag: the next sample decides
    paintMode: false,
    paintStrokes: [],
    paintCurrent: null,
    paintMinWidth: 1.5,
    paintMaxWidth: 8,
    clicks: [],
    clickColors: { left: DEFAULT_LEFT_COLOR, right: DEFAULT_RIGHT_COLOR },
    clickMaxSize: 100,
    keysOn: true,
    keyFadeMs: 2000,
    keysPos: 'bottom',
    keyChips: [],
  };
}
