// The catalogs that the browser tests give the program, and the facts about
// them that the tests check the pages against.

// Texts as the service writes them (HTML with character references), each
// carried by one thread so that a query can name the threads it must find.
export const SEARCH_TEXTS = {
  halfKana: 'ｶﾞﾗｽﾋﾞｰｽﾞ 新作の話',      // voiced marks combine: ガラスビーズ
  fullKana: 'ガラスビーズ（再入荷）',
  fullAscii: 'ＧＬＡＳＳ　ｂｅａｄｓ',  // full-width letters fold to small ASCII
  capitals: 'Glass Beads',
  vu: 'ｳﾞｧｲｵﾘﾝ教室',                  // u with a voiced mark: ヴ
  pa: 'ﾊﾟﾝ作り部',                      // semi-voiced mark: パ
  wo: 'ｦﾞの字',                         // wo takes no mark: ヲ and a spacing ゛
  marks: '&lt;b&gt;太字&amp;&quot;引用&quot; &#39;x&#39; C:\\Temp',
  backslash: '古本 \\1000均一',        // its cell shows the backslash as a yen sign
  yen: '文庫 &#165;1000から',           // U+00A5, which CP932 cannot carry itself
  fullYen: '雑貨 ￥1000以下',           // U+FFE5
};

const MINUTE = 60;
const HOUR = 3600;

// Small deterministic generator, so every run builds the same catalogs.
function generator(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    return s / 4294967296;
  };
}

// A busy board at `now` (seconds): `busy` threads with at least 50 replies
// (the main table), the searchable ones among them, fifteen of them about the
// same topic, and `quiet` old threads with few replies (the few-replies
// section, whose thumbnails load lazily). Thread numbers rise with creation
// time, so the newest thread has the highest number; the catalog lists
// threads in an order of its own.
export function busyBoard(now, {busy = 84, quiet = 14} = {}) {
  const random = generator(7);
  const threads = [];
  let number = 5000;
  const special = Object.keys(SEARCH_TEXTS);
  for (let i = 0; i < quiet; i++) {
    const age = 20 * HOUR - i * 10 * MINUTE;
    threads.push({number: number++, created: now - age, replies: Math.floor(random() * 6),
                  text: i % 5 === 0 ? `過疎スレ ${i}` : `静かな話題 ${i}`, quiet: true});
  }
  for (let i = 0; i < busy; i++) {
    const age = Math.round((busy - i) * 13 * MINUTE * (0.5 + random()));
    // Every seventh pair of threads shares a reply count, to show ties.
    const replies = i % 7 === 3 ? threads[threads.length - 1].replies :
      50 + Math.floor(random() * random() * 950);
    const text = i < special.length ? SEARCH_TEXTS[special[i]] :
      i < special.length + 15 ? `雑談スレ その${i}` : `話題 ${i}`;
    threads.push({number: number++, created: now - Math.max(age, 5 * MINUTE), replies, text,
                  key: i < special.length ? special[i] : undefined});
  }
  // Creation times must rise with the numbers for the page's order to be
  // the creation order.
  threads.sort((a, b) => a.created - b.created);
  threads.forEach((t, i) => { t.number = 5000 + i; });
  const shuffled = threads.slice();
  for (let i = shuffled.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [shuffled[i], shuffled[j]] = [shuffled[j], shuffled[i]];
  }
  return shuffled;
}

export function threadByKey(threads, key) {
  return threads.find((t) => t.key === key).number;
}

export function threadsWithText(threads, word) {
  return threads.filter((t) => t.text.includes(word)).map((t) => t.number)
    .sort((a, b) => b - a);
}
