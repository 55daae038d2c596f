/*
 * Behaviour of a board page: search over the embedded index, the search kept
 * for the browser tab, row order, heat colours, thumbnail previews, automatic
 * reload, the remembered settings and the labels of the options block.
 *
 * The page gives the hooks: the form #searchform with #searchwords, the JSON
 * index in #json-data (cell id -> folded text), the empty table #favorites
 * shown in tab 1, the tab radios named tab-radio, the options sortOrder,
 * #showheat, #preview and #autoreload, cells td.thread with data-length and
 * an optional heatbg colour, and the variables threadsPerRow and nextUpdate
 * set by the page before this script.
 *
 * Written in ES5 so that it runs wherever the page's jQuery does.
 */
(function (window, document, $) {
  'use strict';
  if (!$) return;

  var COOKIE_DAYS = 365;
  // A page whose next update has already passed when it loads was not
  // renewed in time (the program might be stopped): try again at this pace
  // rather than reloading without pause.
  var STALE_RETRY_MS = 60000;

  function cellsPerRow() {
    var n = parseInt(window.threadsPerRow, 10);
    return n > 0 ? n : 12;
  }

  // ---- Folding: the same search form the program gives every thread text.

  // Half-width katakana U+FF61 to U+FF9D: full-width form, and the forms with
  // a following voiced (U+FF9E) or semi-voiced (U+FF9F) sound mark (0: none).
  var KANA_BASE = [
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2,          // FF61-FF66
    0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,                  // small a-o
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC,                  // small ya-yo, tsu, prolonged
    0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA,                  // a-o
    0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,                  // ka-ko
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD,                  // sa-so
    0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8,                  // ta-to
    0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE,                  // na-no
    0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB,                  // ha-ho
    0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2,                  // ma-mo
    0x30E4, 0x30E6, 0x30E8,                                  // ya-yo
    0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED,                  // ra-ro
    0x30EF, 0x30F3                                           // wa, n
  ];
  var KANA_VOICED = {
    0xFF73: 0x30F4,
    0xFF76: 0x30AC, 0xFF77: 0x30AE, 0xFF78: 0x30B0, 0xFF79: 0x30B2, 0xFF7A: 0x30B4,
    0xFF7B: 0x30B6, 0xFF7C: 0x30B8, 0xFF7D: 0x30BA, 0xFF7E: 0x30BC, 0xFF7F: 0x30BE,
    0xFF80: 0x30C0, 0xFF81: 0x30C2, 0xFF82: 0x30C5, 0xFF83: 0x30C7, 0xFF84: 0x30C9,
    0xFF8A: 0x30D0, 0xFF8B: 0x30D3, 0xFF8C: 0x30D6, 0xFF8D: 0x30D9, 0xFF8E: 0x30DC,
    0xFF9C: 0x30F7
  };
  var KANA_SEMIVOICED = {
    0xFF8A: 0x30D1, 0xFF8B: 0x30D4, 0xFF8C: 0x30D7, 0xFF8D: 0x30DA, 0xFF8E: 0x30DD
  };

  function codePoints(text) {
    var out = [];
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.length) {
        var d = text.charCodeAt(i + 1);
        if (d >= 0xDC00 && d <= 0xDFFF) {
          out.push((c - 0xD800) * 0x400 + (d - 0xDC00) + 0x10000);
          i++;
          continue;
        }
      }
      out.push(c);
    }
    return out;
  }

  function fromCodePoint(c) {
    if (c < 0x10000) return String.fromCharCode(c);
    c -= 0x10000;
    return String.fromCharCode(0xD800 + (c >> 10), 0xDC00 + (c & 0x3FF));
  }

  // Returns the folded text as the index holds it once parsed: the index's
  // escapes (\u003c, a doubled backslash) decode back to the characters, so
  // only the folding itself and the writer's control characters to blanks
  // are left to repeat here.
  function foldForSearch(text) {
    var cps = codePoints(text);
    var out = '';
    for (var i = 0; i < cps.length; i++) {
      var c = cps[i];
      var next = i + 1 < cps.length ? cps[i + 1] : 0;
      var o = c;
      if (c === 0) {
        break;  // the program's texts end at a NUL
      } else if (c >= 0xFF01 && c <= 0xFF5E) {
        o = (c >= 0xFF21 && c <= 0xFF3A) ? c - 0xFF21 + 0x61 : c - 0xFEE0;
      } else if (c >= 0xFF61 && c <= 0xFF9D) {
        o = KANA_BASE[c - 0xFF61];
        if (next === 0xFF9E && KANA_VOICED[c]) {
          o = KANA_VOICED[c];
          i++;
        } else if (next === 0xFF9F && KANA_SEMIVOICED[c]) {
          o = KANA_SEMIVOICED[c];
          i++;
        }
      } else if (c === 0xFF9E) {
        o = 0x309B;
      } else if (c === 0xFF9F) {
        o = 0x309C;
      } else if (c >= 0x41 && c <= 0x5A) {
        o = c + 0x20;
      }
      if (o >= 0x01 && o <= 0x1F) o = 0x20;
      out += fromCodePoint(o);
    }
    return out;
  }

  // A cell shows a text's backslash as a yen sign, what the catalog's charset
  // means by that byte, and a reader copies or types that sign or the
  // full-width one. The three count as one character: each becomes the
  // backslash, in the folded query and in every index text alike.
  var YEN_SIGNS = /[\u00A5\uFFE5]/g;

  function sameYen(text) {
    return text.replace(YEN_SIGNS, '\\');
  }

  function splitWords(folded) {
    var parts = folded.split(/\s+/);
    var words = [];
    for (var i = 0; i < parts.length; i++) {
      if (parts[i] !== '') words.push(parts[i]);
    }
    return words;
  }

  // ---- Search

  var searchIndex = null;

  function loadIndex() {
    if (searchIndex) return searchIndex;
    searchIndex = {keys: [], texts: {}};
    var el = document.getElementById('json-data');
    if (!el) return searchIndex;
    try {
      var data = JSON.parse(el.text || el.textContent || '{}');
      for (var key in data) {
        if (Object.prototype.hasOwnProperty.call(data, key)) {
          searchIndex.keys.push(key);
          searchIndex.texts[key] = sameYen(String(data[key]));
        }
      }
    } catch (e) {
      if (window.console) window.console.error('search index unreadable: ' + e);
    }
    return searchIndex;
  }

  // Ids of the cells whose text holds every word, in the index's order.
  function findMatches(query) {
    var words = splitWords(sameYen(foldForSearch(query)));
    var found = [];
    if (words.length === 0) return found;
    var index = loadIndex();
    for (var i = 0; i < index.keys.length; i++) {
      var text = index.texts[index.keys[i]];
      var all = true;
      for (var w = 0; w < words.length && all; w++) {
        all = text.indexOf(words[w]) >= 0;
      }
      if (all) found.push(index.keys[i]);
    }
    return found;
  }

  // A copy of a cell for the result table: the id stays unique on the page,
  // and a lazy thumbnail is given its image at once since the result table
  // stands at the top.
  function copyCell(cell) {
    var copy = $(cell).clone();
    copy.removeAttr('id').attr('id-orig', cell.id);
    copy.find('img[data-original]').each(function () {
      $(this).attr('src', $(this).attr('data-original')).removeClass('lazy');
    });
    return copy;
  }

  function fillRows(tableBody, cells) {
    var perRow = cellsPerRow();
    var row = null;
    for (var i = 0; i < cells.length; i++) {
      if (i % perRow === 0) {
        row = document.createElement('tr');
        tableBody.appendChild(row);
      }
      $(row).append(cells[i]);
    }
  }

  // The words whose result #favorites holds.
  var shownQuery = '';

  function runSearch(selectTab) {
    var table = document.getElementById('favorites');
    if (!table) return;
    $(table).empty();
    var query = $('#searchwords').val() || '';
    shownQuery = query;
    var ids = findMatches(query);
    var cells = [];
    for (var i = 0; i < ids.length; i++) {
      var cell = document.getElementById(ids[i]);
      if (cell) cells.push(copyCell(cell));
    }
    if (cells.length > 0) {
      var body = document.createElement('tbody');
      table.appendChild(body);
      fillRows(body, cells);
    }
    if (selectTab && splitWords(foldForSearch(query)).length > 0) {
      $('#tab-1').prop('checked', true);
    }
    applyHeat();
  }

  // ---- The search kept for the browser tab

  // A reload, a way back and the automatic reload all start the page afresh,
  // and the browser gives the field its words back only after the page has
  // loaded, if at all. So every search keeps its words, and the tab shown
  // with them, in the tab's session storage, one entry for each page; an
  // empty search drops the entry. Storage may be refused (a browser that
  // blocks site data throws at a mere look) or full: the search then works
  // as before and nothing is kept.
  var KEPT_PREFIX = 'search:';

  function keptKey() {
    return KEPT_PREFIX + window.location.pathname;
  }

  function tabStorage() {
    try {
      return window.sessionStorage || null;
    } catch (e) {
      return null;
    }
  }

  function readKept() {
    var store = tabStorage();
    if (!store) return null;
    try {
      var kept = JSON.parse(store.getItem(keptKey()) || 'null');
      return kept && typeof kept.words === 'string' ? kept : null;
    } catch (e) {
      return null;
    }
  }

  function writeKept(kept) {
    var store = tabStorage();
    if (!store) return;
    try {
      if (kept) {
        store.setItem(keptKey(), JSON.stringify(kept));
      } else {
        store.removeItem(keptKey());
      }
    } catch (e) {
      // Full or refused: this search is not kept.
    }
  }

  function shownTab() {
    var tab = $('input[name="tab-radio"]:checked').attr('id');
    return tab || 'tab-1';
  }

  function keepSearch(query) {
    writeKept(splitWords(foldForSearch(query)).length > 0 ?
              {words: query, tab: shownTab()} : null);
  }

  function keepTab() {
    var kept = readKept();
    if (kept) {
      kept.tab = shownTab();
      writeKept(kept);
    }
  }

  // Puts the kept words back in the field, with their result and the tab
  // they were shown on. With nothing kept, words that the browser itself put
  // back in the field get their result, so field and result always agree.
  function restoreSearch() {
    var kept = readKept();
    var field = $('#searchwords');
    if (kept) field.val(kept.words);
    var query = field.val() || '';
    if (query !== shownQuery) runSearch(false);
    if (!kept) return;
    $('input[name="tab-radio"]').each(function () {
      if (this.id === kept.tab) this.checked = true;
    });
  }

  // ---- Row order

  var sortableTables = [];

  // Remembers each sortable table's rows as the page wrote them (newest
  // first, with their time cells) so that order 0 can put them back.
  function rememberRows() {
    $('table.sortable').each(function () {
      var rows = [];
      var cells = [];
      for (var r = 0; r < this.rows.length; r++) {
        var tr = this.rows[r];
        var kids = [];
        for (var c = 0; c < tr.cells.length; c++) {
          kids.push(tr.cells[c]);
          if ($(tr.cells[c]).hasClass('thread')) cells.push(tr.cells[c]);
        }
        rows.push({tr: tr, cells: kids});
      }
      sortableTables.push({table: this, rows: rows, threads: cells});
    });
  }

  function replies(cell) {
    var n = parseInt(cell.getAttribute('data-length'), 10);
    return isNaN(n) ? 0 : n;
  }

  function clearRows(table) {
    var body = table.tBodies.length > 0 ? table.tBodies[0] : table;
    while (table.rows.length > 0) {
      var tr = table.rows[0];
      tr.parentNode.removeChild(tr);
    }
    return body;
  }

  function applyOrder(order) {
    for (var t = 0; t < sortableTables.length; t++) {
      var entry = sortableTables[t];
      var body = clearRows(entry.table);
      if (order === '1') {
        // Most replies first; equal counts keep the page's order. The time
        // cells stay out: they date the first cell of a row in page order.
        var sorted = [];
        for (var i = 0; i < entry.threads.length; i++) {
          sorted.push({cell: entry.threads[i], pos: i, n: replies(entry.threads[i])});
        }
        sorted.sort(function (a, b) { return b.n - a.n || a.pos - b.pos; });
        var cells = [];
        for (var k = 0; k < sorted.length; k++) cells.push(sorted[k].cell);
        fillRows(body, cells);
      } else {
        for (var r = 0; r < entry.rows.length; r++) {
          var row = entry.rows[r];
          for (var c = 0; c < row.cells.length; c++) row.tr.appendChild(row.cells[c]);
          body.appendChild(row.tr);
        }
      }
    }
    checkLazyImages();
  }

  function currentOrder() {
    var order = $('input[name="sortOrder"]:checked').val();
    return order === '1' ? '1' : '0';
  }

  // ---- Heat colours

  function applyHeat() {
    var on = $('#showheat').prop('checked');
    $('[heatbg]').each(function () {
      this.style.backgroundColor = on ? this.getAttribute('heatbg') : '';
    });
  }

  // ---- Preview

  var previewBox = null;

  function previewImage() {
    if (!previewBox) {
      previewBox = $('<div id="preview-box"><img alt=""></div>').appendTo(document.body);
    }
    return previewBox;
  }

  function thumbnailAddress(img) {
    var original = img.getAttribute('data-original');
    if (original && (img.getAttribute('src') || '').indexOf('data:') === 0) return original;
    return img.getAttribute('src') || original;
  }

  function placePreview(x, y) {
    var box = previewImage();
    var w = box.outerWidth();
    var h = box.outerHeight();
    var vw = $(window).width();
    var vh = $(window).height();
    var gap = 16;
    var left = x + gap;
    if (left + w > vw) left = Math.max(0, x - gap - w);
    var top = y + gap;
    if (top + h > vh) top = Math.max(0, vh - h);
    box.css({left: left + 'px', top: top + 'px'});
  }

  // The thumbnail at its own size, but never smaller than a good look needs
  // nor larger than a part of the window.
  function sizePreview(img) {
    var w = img.naturalWidth || 1;
    var h = img.naturalHeight || 1;
    var longest = Math.max(w, h);
    var limit = Math.max(120, Math.min(400, $(window).width() * 0.45, $(window).height() * 0.8));
    var target = Math.min(Math.max(longest, 200), limit);
    var scale = target / longest;
    $(img).css({width: Math.round(w * scale) + 'px', height: Math.round(h * scale) + 'px'});
  }

  function showPreview(event) {
    if (!$('#preview').prop('checked')) return;
    var box = previewImage();
    var img = box.find('img')[0];
    var address = thumbnailAddress(this);
    if (!address) return;
    $(img).off('load').on('load', function () {
      sizePreview(img);
      placePreview(box.data('x'), box.data('y'));
    });
    box.data({x: event.clientX, y: event.clientY});
    if (img.getAttribute('src') !== address) {
      img.setAttribute('src', address);
    } else if (img.complete) {
      sizePreview(img);
    }
    box.show();
    placePreview(event.clientX, event.clientY);
  }

  function movePreview(event) {
    if (!previewBox || !previewBox.is(':visible')) return;
    previewBox.data({x: event.clientX, y: event.clientY});
    placePreview(event.clientX, event.clientY);
  }

  function hidePreview() {
    if (previewBox) previewBox.hide();
  }

  // ---- Automatic reload

  var reloadDue = 0;

  function planReload() {
    var next = Number(window.nextUpdate);
    if (!(next > 0)) return;
    var now = new Date().getTime();
    reloadDue = next > now ? next : now + STALE_RETRY_MS;
    window.setInterval(function () {
      var box = $('#autoreload');
      if (!box.prop('checked') || box.prop('disabled')) return;
      if (new Date().getTime() >= reloadDue) {
        reloadDue = new Date().getTime() + STALE_RETRY_MS;
        window.location.reload();
      }
    }, 1000);
  }

  // ---- Lazy thumbnails

  function startLazyImages() {
    var lazy = $('img.lazy');
    if ($.fn.lazyload) {
      // Cells move when the rows are reordered, so the scan must not stop at
      // the first image below the fold.
      lazy.lazyload({threshold: 200, failure_limit: Math.max(lazy.length, 10)});
      // Tables that scroll sideways on a narrow screen scroll by themselves.
      if (document.addEventListener) {
        document.addEventListener('scroll', function (e) {
          if (e.target !== document) checkLazyImages();
        }, true);
      }
    } else {
      lazy.each(function () { this.setAttribute('src', this.getAttribute('data-original')); });
    }
  }

  function checkLazyImages() {
    if ($.fn.lazyload) $(window).trigger('scroll');
  }

  // ---- Settings in cookies

  function saveSetting(name, value) {
    if ($.cookie) $.cookie(name, value, {expires: COOKIE_DAYS});
  }

  function loadSettings() {
    if (!$.cookie) return;
    var order = $.cookie('sortOrder');
    if (order === '0' || order === '1') {
      $('input[name="sortOrder"][value="' + order + '"]').prop('checked', true);
    }
    var boxes = ['showheat', 'preview', 'autoreload'];
    for (var i = 0; i < boxes.length; i++) {
      var value = $.cookie(boxes[i]);
      var box = $('#' + boxes[i]);
      // A board without automatic update keeps its disabled box unchecked.
      if ((value === '1' || value === '0') && !box.prop('disabled')) {
        box.prop('checked', value === '1');
      }
    }
  }

  function watchSettings() {
    $('input[name="sortOrder"]').on('change', function () {
      var order = currentOrder();
      saveSetting('sortOrder', order);
      applyOrder(order);
    });
    $('#showheat').on('change', function () {
      saveSetting('showheat', this.checked ? '1' : '0');
      applyHeat();
    });
    $('#preview').on('change', function () {
      saveSetting('preview', this.checked ? '1' : '0');
      if (!this.checked) hidePreview();
    });
    $('#autoreload').on('change', function () {
      saveSetting('autoreload', this.checked ? '1' : '0');
    });
  }

  // ---- Labels of the options block

  // The page writes each box of the options block followed by its words
  // ("<input ...>自動更新&emsp;"). Box and words go into one label: the words
  // then switch the box too, and a line never ends between the two. The
  // separator stays outside, where a line may end; the sheet keeps the words
  // themselves whole.
  function labelOptions() {
    $('div.options input').each(function () {
      var text = this.nextSibling;
      var word = text && text.nodeType === 3 ? /^[^\s\u2003]+/.exec(text.data) : null;
      if (!word) return;
      var label = document.createElement('label');
      label.className = 'option';
      this.parentNode.insertBefore(label, this);
      label.appendChild(this);
      label.appendChild(document.createTextNode(word[0]));
      text.data = text.data.slice(word[0].length);
      if (text.data === '') text.parentNode.removeChild(text);
    });
  }

  // ---- Narrow screens

  // The page has no viewport declaration; without one a phone lays it out
  // at desktop width and shrinks the text out of reach.
  function declareViewport() {
    if ($('meta[name="viewport"]').length > 0) return;
    $('<meta name="viewport" content="width=device-width, initial-scale=1">').appendTo('head');
  }

  // Icons come from the icon font; until it has loaded the stylesheet keeps
  // to plain text, so a missing font never shows empty boxes.
  function watchIconFont() {
    if (!document.fonts || !document.fonts.load) return;
    document.fonts.load('900 1em "Font Awesome 5 Free"', '\uf06d').then(function (faces) {
      if (faces && faces.length > 0) $(document.body).addClass('icons');
    }, function () {});
  }

  $(function () {
    declareViewport();
    labelOptions();
    rememberRows();
    loadSettings();
    watchSettings();
    applyOrder(currentOrder());
    applyHeat();
    startLazyImages();
    if (window.objectFitImages) window.objectFitImages();

    $('#searchform').on('submit', function (event) {
      event.preventDefault();
      runSearch(true);
      keepSearch(shownQuery);
    });
    $('input[name="tab-radio"]').on('change', keepTab);
    restoreSearch();
    // A page's show follows the browser's own filling of the form, and a
    // page shown again from the back-forward cache runs no ready handler:
    // the kept search is put back each time.
    $(window).on('pageshow', restoreSearch);

    $(document)
      .on('mouseenter', 'td.thread .cat img', showPreview)
      .on('mousemove', 'td.thread .cat img', movePreview)
      .on('mouseleave', 'td.thread .cat img', hidePreview);

    watchIconFont();
    planReload();
  });
})(window, document, window.jQuery);
